#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

// The dashboard's real main window, built and shown as the program does, with
// a listener of its own on a free loopback-reachable port. Every datagram still
// goes through the window's own handler; the observer sees its payload first.
class SoakWindow {
public:
    using Observer = std::function<void(const std::uint8_t* data, std::size_t size)>;

    // What the instruments show now.
    struct Shown {
        std::string gear;
        int bar = 0;
        double rpmNeedle = 0, kmhNeedle = 0, turboNeedle = 0, rpmDigits = 0, kmhDigits = 0;
        bool operator==(const Shown&) const = default;
    };

    explicit SoakWindow(Observer observer);
    ~SoakWindow();

    std::uint16_t port() const;
    Shown showing() const;
    // Installs filter on every instrument, to count their paints.
    void watchPaints(QObject* filter);
    // Closes the window as the user would, and stops the listener.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
