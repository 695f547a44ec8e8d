#pragma once

#include <QApplication>

// The application object: names the program to the desktop with its title,
// shows its icon, and reports every error that escapes an event handler in
// the error box, after which the loop goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
