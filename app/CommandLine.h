#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// The program's own options. Qt's options (-platform, -style, …) are left in
// the arguments for QApplication to take.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };

    Action action = Action::Run;
    // The browser view's port when --web names none: the menu's action starts
    // it there, so a phone's bookmark keeps working.
    static constexpr quint16 DefaultWebPort = 8480;

    // --web [[ADDRESS:]PORT]: the page and its WebSocket on that address; by
    // default on every IPv4 interface. Port 0 takes any free port.
    bool web = false;
    QHostAddress webAddress{QHostAddress::AnyIPv4};
    quint16 webPort = DefaultWebPort;
    // --full-screen: the window opens in the full-screen view, as a kiosk
    // with no keyboard needs.
    bool fullScreen = false;
    QString error; // why the arguments were refused, for Action::Error

    // arguments without the program name.
    static CommandLine parse(const QStringList& arguments);
    static std::optional<CommandLine> parseWebEndpoint(const QString& text, QString* error);

    static QString usageLine();
    static QString helpText();
};
