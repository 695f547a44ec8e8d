/*
 * Checks which answer HttpGate gives to a request head: the page, an error status, or leave to
 * open the WebSocket. The helper answerTo() parses the request with HttpRequestHead and passes the
 * result on with a viewer count, so a refusal by the parser and one by the gate are both seen as a
 * status. No socket is opened and no state is kept between cases. The last test depends on the
 * name of the machine it runs on.
 */
#include "HttpGate.h"

#include <QHostInfo>
#include <gtest/gtest.h>

namespace {

// The number of viewers is an argument, so a full house is tested without connecting anyone.
HttpGate::Answer answerTo(const QByteArray& request, int viewers = 0) {
    HttpRequestHead head;
    head.readMore(request);
    return HttpGate::answerTo(head, viewers);
}

// The fields a valid handshake needs besides Host. It ends after its last field, so each case adds
// the blank line that closes the head. The key has the 24 characters that 16 bytes take in base64.
const QByteArray handshake = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

} // namespace

TEST(HttpGate, ServesThePageOnGetAndItsHeadOnHead) {
    const QByteArray page = answerTo("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").toBytes();
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.left(200).constData();
    EXPECT_TRUE(page.contains("Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(page.contains("Content-Security-Policy: default-src 'none';"));
    EXPECT_TRUE(page.contains("Connection: close\r\n"));
    EXPECT_TRUE(page.contains("waiting for the dashboard"));
    // HTTP/1.0 may leave out Host, and the query after the path does not change which page is
    // meant.
    const QByteArray head = answerTo("HEAD /index.html?x HTTP/1.0\r\n\r\n").toBytes();
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << "a body after HEAD";
    // HEAD must announce the length of the body GET would send. That is the whole GET answer less
    // everything up to the blank line, whose own 4 bytes are subtracted too.
    EXPECT_TRUE(head.contains("Content-Length: " + QByteArray::number(page.size() - page.indexOf("\r\n\r\n") - 4) + "\r\n"));
}

TEST(HttpGate, RefusesWhatIsNotThePageOrItsWebSocketWithItsStatus) {
    struct Case {
        QByteArray request;
        int status; // 0: the WebSocket opens
        int viewers = 0;
    } const cases[] = {
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n" + handshake + "\r\n", 0},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n" + handshake + "\r\n", 0},
        {"GET /ws HTTP/1.1\r\nHost: [::1]:8080\r\nOrigin: http://[::1]:8080\r\n" + handshake + "\r\n", 0},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n" + handshake + "\r\n", 0, HttpGate::MaxViewers - 1},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n" + handshake + "\r\n", 503, HttpGate::MaxViewers},
        {QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 13), 400},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + QByteArray(9000, 'y') + "\r\n\r\n", 431},
        {"GET / HTTP/3\r\nHost: 127.0.0.1\r\n\r\n", 505},
        {"GET /\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc", 400},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
        {"PUT /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"GET /secret/../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 426},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:1\r\nOrigin: http://evil.example\r\n" + handshake + "\r\n", 403},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:1\r\nOrigin: http://127.0.0.1:2\r\n" + handshake + "\r\n", 403},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:1\r\nOrigin: null\r\n" + handshake + "\r\n", 403},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n", 400},
        // Keys that are not 16 bytes in base64, though lenient decoding finds 16 in them.
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ\r\n\r\n", 400},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhb!XBsZSBub25jZQ==\r\n\r\n", 400},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==dGhl\r\n\r\n", 400},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", 426},
        // Handshakes Qt WebSockets would close without a word.
        {"GET /ws HTTP/1.0\r\nHost: 127.0.0.1\r\n" + handshake + "\r\n", 400},
        {"GET /ws HTTP/1.1\r\nHost:\r\n" + handshake + "\r\n", 400},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n" + handshake + "\r\n", 400},
        // Another name pointed here: refused, though its Origin matches.
        {"GET /ws HTTP/1.1\r\nHost: evil.example:8080\r\nOrigin: http://evil.example:8080\r\n" + handshake + "\r\n", 421},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.left(60).toStdString());
        const HttpGate::Answer answer = answerTo(c.request, c.viewers);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        // An opened WebSocket has status 0, which is no HTTP status, so only the other answers are
        // checked for a body and a status line.
        if (!answer.opensWebSocket()) {
            EXPECT_FALSE(answer.body.isEmpty());
            EXPECT_TRUE(answer.toBytes().startsWith("HTTP/1.1 " + QByteArray::number(c.status) + ' '));
        }
    }
}

TEST(HttpGate, AnswersOnlyToThisMachinesAddressesAndNames) {
    // Read at run time, so the expected names follow the machine that runs the test.
    const QByteArray own = QHostInfo::localHostName().toLatin1();
    struct Case {
        QByteArray host;
        int status;
    } const cases[] = {
        {"127.0.0.1", 200}, {"127.0.0.1:8080", 200}, {"192.168.1.20:80", 200}, {"[::1]", 200},
        {"[::1]:8080", 200}, {"[fe80::1]:1", 200}, {"localhost", 200}, {"LocalHost:8080", 200},
        {own, 200}, {own + ".local:8080", 200}, {own.toUpper() + ".LOCAL", 200},
        {"evil.example", 421}, {"evil.example:8080", 421}, {"localhost.evil.example", 421},
        {"127.0.0.1.evil.example", 421}, {own + ".evil.example", 421}, {"1.2.3", 421}, {"256.1.1.1", 421},
        {"[::1]x", 421}, {"[evil.example]", 421}, {"::1", 421}, {"127.0.0.1:80:80", 421},
        {"127.0.0.1:", 421}, {"localhost:http", 421}, {"", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(answerTo("GET / HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n").status, c.status);
    }
    // HTTP/1.0 without Host names nothing to check.
    EXPECT_EQ(answerTo("GET / HTTP/1.0\r\n\r\n").status, 200);
}
