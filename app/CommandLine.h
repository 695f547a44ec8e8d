#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <QList>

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
    // --port PORT: the telemetry's UDP port.
    static constexpr quint16 DefaultPort = 4000;
    quint16 port = DefaultPort;
    // --forward HOST:PORT, repeatable: where every datagram is passed on.
    struct Destination {
        QString host;
        quint16 port = 0;
        bool operator==(const Destination&) const = default;
    };
    static constexpr qsizetype MaxDestinations = 8;
    QList<Destination> destinations;
    // --full-screen: the window opens in the full-screen view, as a kiosk
    // with no keyboard needs.
    bool fullScreen = false;
    QString error; // why the arguments were refused, for Action::Error

    // arguments without the program name, over the choices in base (the
    // settings file's): an option given replaces its value there, and the
    // first --forward the whole list.
    static CommandLine parse(const QStringList& arguments, const CommandLine& base);
    static CommandLine parse(const QStringList& arguments);
    static std::optional<CommandLine> parseWebEndpoint(const QString& text, QString* error);

    static QString usageLine();
    static QString helpText();
};
