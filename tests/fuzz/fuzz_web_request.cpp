// What a browser's side of the web port can send that this program parses:
// a request head (as bytes arrive, any prefix of it too) and a viewer's
// request message. Neither may crash or hang; an early refusal must hold for
// the whole input; a head taken must be within its limits.
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "DashboardFrame.h"
#include "HttpRequestHead.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_web_request: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const HttpRequestHead whole = HttpRequestHead::parse(bytes);
    using State = HttpRequestHead::State;
    switch (whole.state) {
    case State::Complete:
        Check(whole.length > 0 && whole.length <= bytes.size() && whole.length <= HttpRequestHead::maxLength,
              "head length out of range");
        Check(bytes.first(whole.length).endsWith("\r\n\r\n"), "head does not end with an empty line");
        Check(whole.fields.size() <= HttpRequestHead::maxFields, "too many fields taken");
        Check(!whole.method.isEmpty(), "empty method");
        Check(whole.target.startsWith('/'), "target without a slash");
        break;
    case State::Invalid:
        Check(whole.status == 400 || whole.status == 431 || whole.status == 501 || whole.status == 505,
              "unexpected status");
        Check(!whole.reason.isEmpty(), "refusal without a reason");
        break;
    case State::Incomplete:
        Check(bytes.size() < HttpRequestHead::maxLength, "incomplete past the limit");
        break;
    }
    // The same bytes as they arrive, cut at a place the input chooses: a
    // prefix refused means the whole is refused.
    if (size > 1) {
        const qsizetype cut = qsizetype(data[0]) * qsizetype(size) / 256;
        const HttpRequestHead prefix = HttpRequestHead::parse(bytes.first(cut));
        if (prefix.state == State::Invalid) Check(whole.state == State::Invalid, "a prefix refused but not the whole");
        if (prefix.state == State::Complete)
            Check(whole.state == State::Complete && whole.length == prefix.length, "a complete prefix changed");
    }
    if (size <= 64) {
        const auto request = DashboardFrame::readViewerRequest(QString::fromUtf8(bytes));
        if (request)
            Check(request->scale >= DashboardFrame::minScale && request->scale <= DashboardFrame::maxScale,
                  "scale out of range");
    }
    return 0;
}
