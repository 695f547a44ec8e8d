#pragma once

#include "HttpRequestHead.h"

#include <QByteArray>

// What the web port answers to a request's head, decided from the head
// alone: the page, a refusal, or the WebSocket's handshake, which goes on to
// Qt WebSockets. Only this machine's addresses and names are answered, and a
// WebSocket opens only for the page's own origin.
class HttpGate {
public:
    static constexpr const char* socketPath = "/ws";
    // Viewers at once: past them a WebSocket handshake is answered 503.
    static constexpr int MaxViewers = 16;

    struct Answer {
        int status = 0; // 0: no answer, the WebSocket opens
        QByteArray body;
        QByteArray extraFields; // whole lines, each ending in "\r\n"
        bool headOnly = false;

        bool opensWebSocket() const { return status == 0; }
        // The bytes to write, closing the connection after them.
        QByteArray toBytes() const;
    };

    // A plain-text refusal.
    static Answer refusal(int status, const QByteArray& text);
    // The answer to a head read whole or refused, while viewers are open.
    static Answer answerTo(const HttpRequestHead& head, int viewers);
};
