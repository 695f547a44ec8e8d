/*
 * Feeds raw WebSocket bytes to ViewerFrameMeter, which counts frames per second and fragments per
 * message from the stream itself. The helpers build client frames, and each case is read twice,
 * whole and byte by byte, because a socket may split the stream anywhere, even inside a header.
 * Once a limit is passed, the verdict holds for good.
 */
#include "ViewerFrameMeter.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

using Verdict = ViewerFrameMeter::Verdict;

// A client's frame: masked, as a client must send it.
QByteArray frame(int opcode, bool final, const QByteArray& payload) {
    QByteArray bytes(1, char((final ? 0x80 : 0) | opcode));
    if (payload.size() < 126) {
        bytes += char(0x80 | payload.size());
    } else {
        // 126 announces a two-byte length, high byte first: 300 becomes 0x01 0x2c.
        bytes += char(0x80 | 126);
        bytes += char(payload.size() >> 8);
        bytes += char(payload.size() & 0xff);
    }
    return bytes + QByteArray("\x01\x02\x03\x04", 4) + payload;
}

QByteArray times(const QByteArray& bytes, int count) {
    QByteArray all;
    for (int i = 0; i < count; ++i) all += bytes;
    return all;
}

TEST(ViewerFrameMeter, EveryFrameCountsAndAMessageHasFewFragments) {
    const int most = ViewerFrameMeter::MaxFramesPerSecond, fragments = ViewerFrameMeter::MaxFragments;
    const QByteArray next = frame(0x1, true, "next 2"), pong = frame(0xa, true, {}), ping = frame(0x9, true, "p");
    const QByteArray emptyText = frame(0x1, true, {});
    // The opening and closing frames are fragments too, so fragments - 2 of the middle ones reach
    // the limit exactly.
    const QByteArray start = frame(0x1, false, "ne"), more = frame(0x0, false, {}), last = frame(0x0, true, "xt 2");
    // The mix holds four frames a round, and most / 4 + 1 rounds always exceed most. The long
    // payload is filled with 0x81, which reads as the start of a text frame if the meter loses its
    // place.
    struct Case {
        const char* what;
        QByteArray bytes; // all at once
        Verdict verdict;
    } const cases[] = {
        {"requests up to the limit", times(next, most), Verdict::Within},
        {"one past it", times(next, most + 1), Verdict::TooManyFrames},
        {"empty pongs", times(pong, most + 1), Verdict::TooManyFrames},
        {"pings", times(ping, most + 1), Verdict::TooManyFrames},
        {"empty messages", times(emptyText, most + 1), Verdict::TooManyFrames},
        {"a mix", times(next + pong + ping + emptyText, most / 4 + 1), Verdict::TooManyFrames},
        {"a message in its most fragments", start + times(more, fragments - 2) + last, Verdict::Within},
        {"one fragment more", start + times(more, fragments - 1) + last, Verdict::TooManyFragments},
        {"endless empty continuations", start + times(more, 100), Verdict::TooManyFragments},
        {"pings between fragments do not count as fragments",
         start + times(ping + more, fragments - 2) + ping + last, Verdict::Within},
        {"fragmented messages one after another", times(start + times(more, fragments - 2) + last, 10), Verdict::Within},
        {"a long payload is skipped whole", frame(0x1, true, QByteArray(300, '\x81')) + next, Verdict::Within},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerFrameMeter meter;
        EXPECT_EQ(meter.read(c.bytes, 0), c.verdict);
        // The same bytes one at a time come to the same.
        ViewerFrameMeter bytewise;
        // Only the final verdict is compared, since the calls before it see an incomplete stream.
        for (char byte : c.bytes) bytewise.read(QByteArrayView(&byte, 1), 0);
        EXPECT_EQ(bytewise.verdict(), c.verdict);
    }
}

TEST(ViewerFrameMeter, TheLimitIsPerSecondAndAVerdictStays) {
    const QByteArray pong = frame(0xa, true, {});
    ViewerFrameMeter meter;
    // Each second starts with a full allowance, even straight after one that was used up.
    for (int second = 0; second < 5; ++second)
        EXPECT_EQ(meter.read(times(pong, ViewerFrameMeter::MaxFramesPerSecond), second * 1000), Verdict::Within);
    EXPECT_EQ(meter.read(times(pong, ViewerFrameMeter::MaxFramesPerSecond + 1), 5000), Verdict::TooManyFrames);
    // One pong a minute later is well within the limit, yet the earlier verdict stands.
    EXPECT_EQ(meter.read(pong, 60000), Verdict::TooManyFrames);
}

} // namespace
