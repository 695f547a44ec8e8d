#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// The dashboard's real main window, built and shown as the program does, with
// its listener moved to a free loopback-reachable port. Every datagram still
// goes through the window's own handler; the observer sees its payload first.
class SoakWindow {
public:
    using Observer = std::function<void(const std::uint8_t* data, std::size_t size)>;

    explicit SoakWindow(Observer observer);
    ~SoakWindow();

    std::uint16_t Port() const;
    // Installs filter on every instrument, to count their paints.
    void WatchPaints(QObject* filter);
    // Closes the window as the user would, which stops the listener.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
