#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

// The head of one HTTP/1.x request (request line and header fields), read
// from the bytes that have arrived so far. Nothing after the head is taken:
// the server answers GETs without a body and hands WebSocket upgrades on.
struct HttpRequestHead {
    enum class State { Incomplete, Complete, Invalid };
    // A head longer than this is refused (431): the page and the WebSocket
    // handshake need a few hundred bytes.
    static constexpr qsizetype MaxLength = 8192;
    static constexpr int MaxFields = 64;

    State state = State::Incomplete;
    int status = 0;     // the error status when Invalid: 400, 431, 501 or 505
    QByteArray reason;  // why, a short text for the answer's body
    QByteArray method;
    QByteArray target;  // as sent, query included
    QByteArray version; // "HTTP/1.1" or "HTTP/1.0"
    QList<QPair<QByteArray, QByteArray>> fields; // names in lower case, values trimmed
    // Bytes read: up to the end of the last complete line, and once
    // Complete the head's with its empty line.
    qsizetype length = 0;

    // Reads on from where the last complete line ended: bytes are all that
    // arrived so far, those read before unchanged. A slow head costs each
    // line once, not the whole head at each arrival.
    void readMore(QByteArrayView bytes);

    // The value of a field (name in lower case); several fields of one name
    // are joined with ", ". isNull() when absent.
    QByteArray field(QByteArrayView name) const;
    // The target without its query.
    QByteArray path() const;
    // Whether a comma-separated field holds token, case-insensitively.
    bool fieldHasToken(QByteArrayView name, QByteArrayView token) const;
    bool isWebSocketUpgrade() const;

private:
    void readRequestLine(QByteArrayView line);
    void readField(QByteArrayView line);
    void finish();
};
