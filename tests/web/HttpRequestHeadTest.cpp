/*
 * Checks the parser that reads the head of an HTTP request while its bytes are still arriving.
 * readMore() is handed everything received so far and leaves the head incomplete, complete or
 * invalid, with a status and a reason when invalid. The tests cover each of these outcomes, then
 * feed the same heads in pieces to show that the cuts do not matter. The helper readHead() gives
 * the result for bytes that come all at once, which serves as the reference.
 */
#include "HttpRequestHead.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using State = HttpRequestHead::State;

// A head read from bytes that arrived at once.
HttpRequestHead readHead(QByteArrayView bytes) {
    HttpRequestHead head;
    head.readMore(bytes);
    return head;
}

TEST(HttpRequestHead, ReadsACompleteHeadAndItsFields) {
    // The odd spacing and case are deliberate: the value of Upgrade must be trimmed and compared
    // without case, and Connection must be searched as a list. The two X-A fields differ in case
    // but are one field, joined with a comma in order of arrival.
    const QByteArray bytes = "GET /ws?x=1 HTTP/1.1\r\nHost: 10.0.0.2:8080\r\nUpgrade:  WebSocket \r\n"
                             "Connection: keep-alive, Upgrade\r\nX-A: 1\r\nx-a: 2\r\n\r\nextra";
    const HttpRequestHead head = readHead(bytes);
    ASSERT_EQ(head.state, State::Complete) << head.reason.constData();
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.target, "/ws?x=1");
    EXPECT_EQ(head.path(), "/ws");
    EXPECT_EQ(head.version, "HTTP/1.1");
    EXPECT_EQ(head.field("host"), "10.0.0.2:8080");
    EXPECT_EQ(head.field("x-a"), "1, 2");
    // An absent field is null, which callers can tell from one that is present but empty.
    EXPECT_TRUE(head.field("absent").isNull());
    EXPECT_TRUE(head.isWebSocketUpgrade());
    // The length counts the closing blank line and stops before the 5 bytes of "extra", which
    // belong to whatever follows the head.
    EXPECT_EQ(head.length, bytes.size() - 5);
}

TEST(HttpRequestHead, WaitsForTheRestOfAHeadThatIsRightSoFar) {
    // Each of these could still become a valid head, so none may be refused early. The last lacks
    // only the final line feed.
    for (const char* bytes : {"", "G", "GET / HT", "GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost: a\r\n", "GET / HTTP/1.1\r\nHost: a\r\n\r"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(readHead(bytes).state, State::Incomplete);
    }
}

TEST(HttpRequestHead, RefusesMalformedHeadsWithTheirStatus) {
    // The value alone is as long as a whole head may be, so with the lines around it the limit is
    // passed.
    const QByteArray big(HttpRequestHead::MaxLength, 'a');
    QByteArray manyFields = "GET / HTTP/1.1\r\nHost: a\r\n";
    // Together with Host this makes MaxFields + 1 fields, one too many.
    for (int i = 0; i < HttpRequestHead::MaxFields; ++i) manyFields += "X: 1\r\n";
    manyFields += "\r\n";
    // Bytes that contain a zero are given with their length, since a plain literal would end at
    // the first zero. Some cases have no line end: a forbidden byte or too great a length is
    // refused at once, without waiting for the rest. An unsupported HTTP version is 505, but
    // another protocol's name is 400.
    struct Case {
        QByteArray bytes;
        int status;
    } const cases[] = {
        {QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400}, // a TLS hello, even unfinished
        {"\r\n\r\n", 400},
        {"GET\r\n\r\n", 400},
        {"GET / HTTP/1.1 extra\r\nHost: a\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"GET index.html HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"GET /\x7f HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        {"GET / HTTP/1.1\r\n\r\n", 400}, // no Host
        {"GET / FTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\nHost: a\n\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\n continued\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nNo colon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\n: empty name\r\n\r\n", 400},
        {QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX: a\0b\r\n\r\n", 35), 400},
        {QByteArray("GET / HTTP/1.1\r\nHost: a\0", 24), 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nX: a\rb\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nHost: a\r\nX: " + big + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nHost: a\r\nX: " + big, 431}, // too long before its end arrives
        {manyFields, 431},
        {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", 400}, // which one to believe
        {"GET / HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.left(60).toStdString());
        const HttpRequestHead head = readHead(c.bytes);
        EXPECT_EQ(head.state, State::Invalid);
        EXPECT_EQ(head.status, c.status) << head.reason.constData();
        EXPECT_FALSE(head.reason.isEmpty());
    }
}

// A head comes in pieces; each piece is read on from the last complete
// line, and the result is the whole head's, whatever the cuts.
TEST(HttpRequestHead, ReadOnPieceByPieceGivesTheWholeHeadsResult) {
    const QByteArray heads[] = {
        "GET /ws?x=1 HTTP/1.1\r\nHost: [::1]:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\nafter",
        "GET / HTTP/1.1\r\nHost: a\r\nX: a\rb\r\n\r\n",
        "G(T / HTTP/1.1\r\n",
        "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\r\nX: " + QByteArray(HttpRequestHead::MaxLength, 'a') + "\r\n\r\n",
    };
    for (const QByteArray& bytes : heads) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        const HttpRequestHead whole = readHead(bytes);
        // A step of 1 also cuts between each carriage return and its line feed.
        for (qsizetype step : {1, 2, 7, 100}) {
            HttpRequestHead head;
            for (qsizetype end = 0; end < bytes.size() && head.state == State::Incomplete;) {
                end = std::min(bytes.size(), end + step);
                const qsizetype before = head.length;
                // Passes the whole prefix again, not just the new piece, because the head keeps
                // its position in length. With steps of 7 the first line, 22 bytes long, is
                // complete only at the fourth call, with 28 bytes; until then length must stay 0.
                head.readMore(bytes.first(end));
                if (head.state == State::Incomplete) {
                    // Nothing past the last complete line is taken as read.
                    EXPECT_GE(head.length, before);
                    EXPECT_TRUE(head.length == 0 || bytes.first(head.length).endsWith("\r\n"));
                }
            }
            EXPECT_EQ(head.state, whole.state) << step;
            EXPECT_EQ(head.status, whole.status) << step;
            EXPECT_EQ(head.fields, whole.fields) << step;
            EXPECT_EQ(head.length, whole.length) << step;
        }
    }
}

// HTTP/1.0 does not require Host. A Content-Length of 0 announces no body, so it passes where 5 is
// refused.
TEST(HttpRequestHead, AcceptsHttp10WithoutHostAndAnEmptyBody) {
    EXPECT_EQ(readHead("GET / HTTP/1.0\r\n\r\n").state, State::Complete);
    EXPECT_EQ(readHead("HEAD / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n").state, State::Complete);
}

} // namespace
