// What a browser's side of the web port can send that this program parses:
// a request head (as bytes arrive, any prefix of it too, read on piece by
// piece) and a viewer's requests, one message or a sequence of them. None
// may crash or hang; an early refusal must hold for the whole input; a head
// taken must be within its limits; a viewer's credit and request rate stay
// within theirs, whatever it sends; its frames (control frames and
// fragments among them) come to one verdict however their bytes arrive.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <algorithm>

#include "HttpRequestHead.h"
#include "ViewerRequest.h"
#include "ViewerCredit.h"
#include "ViewerFrameMeter.h"

#include <deque>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_web_request: %s\n", what);
    std::abort();
}

// A head read from bytes that arrived at once.
HttpRequestHead readHead(QByteArrayView bytes) {
    HttpRequestHead head;
    head.readMore(bytes);
    return head;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const HttpRequestHead whole = readHead(bytes);
    using State = HttpRequestHead::State;
    switch (whole.state) {
    case State::Complete:
        check(whole.length > 0 && whole.length <= bytes.size() && whole.length <= HttpRequestHead::MaxLength,
              "head length out of range");
        check(bytes.first(whole.length).endsWith("\r\n\r\n"), "head does not end with an empty line");
        check(whole.fields.size() <= HttpRequestHead::MaxFields, "too many fields taken");
        check(!whole.method.isEmpty(), "empty method");
        check(whole.target.startsWith('/'), "target without a slash");
        break;
    case State::Invalid:
        check(whole.status == 400 || whole.status == 431 || whole.status == 501 || whole.status == 505,
              "unexpected status");
        check(!whole.reason.isEmpty(), "refusal without a reason");
        break;
    case State::Incomplete:
        check(bytes.size() < HttpRequestHead::MaxLength, "incomplete past the limit");
        break;
    }
    // The same bytes as they arrive, cut at a place the input chooses: a
    // prefix refused means the whole is refused.
    if (size > 1) {
        const qsizetype cut = qsizetype(data[0]) * qsizetype(size) / 256;
        const HttpRequestHead prefix = readHead(bytes.first(cut));
        if (prefix.state == State::Invalid) check(whole.state == State::Invalid, "a prefix refused but not the whole");
        if (prefix.state == State::Complete)
            check(whole.state == State::Complete && whole.length == prefix.length, "a complete prefix changed");
    }
    // The same bytes read on in pieces the input chooses end as the whole.
    if (size > 2) {
        HttpRequestHead pieces;
        for (qsizetype end = 0; end < bytes.size() && pieces.state == State::Incomplete;) {
            end = std::min(bytes.size(), end + 1 + qsizetype(data[std::size_t(end) % size]) % 97);
            pieces.readMore(bytes.first(end));
        }
        check(pieces.state == whole.state && pieces.status == whole.status && pieces.length == whole.length &&
                  pieces.fields == whole.fields,
              "read in pieces, a head ends otherwise");
    }
    // A viewer's messages, one a line: the line's first byte says how many
    // 4 ms ticks passed since the one before, and with its low bit that a
    // frame was sent meanwhile.
    {
        ViewerCredit requests;
        qint64 now = 0;
        std::deque<qint64> others; // when each request other than "next" was taken
        for (const QByteArray& line : QByteArray::fromRawData(bytes.data(), bytes.size()).split('\n')) {
            if (line.isEmpty()) continue;
            now += (static_cast<unsigned char>(line.front()) >> 1) * 4;
            if (line.front() & 1) requests.takeCredit();
            const QString message = QString::fromUtf8(line.sliced(1).first(std::min<qsizetype>(line.size() - 1, 64)));
            const int credit = requests.credit();
            const double scale = requests.scale();
            const ViewerCredit::Verdict verdict = requests.read(message, now);
            check(requests.credit() >= 0 && requests.credit() <= ViewerCredit::MaxCredit, "credit out of range");
            if (verdict != ViewerCredit::Verdict::Taken) {
                check(requests.credit() == credit && requests.scale() == scale, "a refused message changed the viewer");
                break; // closed
            }
            check(requests.scale() >= ViewerRequest::MinScale && requests.scale() <= ViewerRequest::MaxScale,
                  "scale out of range");
            if (requests.credit() == credit) {
                others.push_back(now);
                while (now - others.front() >= 1000) others.pop_front();
                // Windows of a second from their first message: any second
                // overlaps two of them.
                check(int(others.size()) <= 2 * ViewerCredit::MaxOthersPerSecond, "requests past the rate");
            }
        }
    }
    // The bytes as a viewer's frames: at once, and in pieces the input
    // chooses, the same verdict; past a limit it stays.
    {
        ViewerFrameMeter whole;
        const ViewerFrameMeter::Verdict verdict = whole.read(bytes, 0);
        ViewerFrameMeter pieces;
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype length = std::min(bytes.size() - at, 1 + qsizetype(data[std::size_t(at) % size]) % 13);
            pieces.read(bytes.sliced(at, length), 0);
            at += length;
        }
        check(pieces.verdict() == verdict, "frames read in pieces end otherwise");
        if (verdict != ViewerFrameMeter::Verdict::Within)
            check(whole.read(QByteArrayView("\x8a\x80\0\0\0\0", 6), 60000) == verdict, "a verdict past a limit changed");
    }
    if (size <= 64) {
        const auto request = ViewerRequest::fromMessage(QString::fromUtf8(bytes));
        if (request)
            check(request->scale >= ViewerRequest::MinScale && request->scale <= ViewerRequest::MaxScale,
                  "scale out of range");
    }
    return 0;
}
