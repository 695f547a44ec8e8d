#include "ViewerFrameMeter.h"

#include <algorithm>

namespace {

// The header's length once its first two bytes are known.
int headerLength(quint8 second) {
    const int length7 = second & 0x7f;
    return 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + ((second & 0x80) ? 4 : 0);
}

} // namespace

ViewerFrameMeter::Verdict ViewerFrameMeter::read(QByteArrayView bytes, qint64 nowMs) {
    qsizetype at = 0;
    while (verdict_ == Verdict::Within && at < bytes.size()) {
        if (payloadLeft_ > 0) {
            const auto skipped = std::min<quint64>(payloadLeft_, quint64(bytes.size() - at));
            payloadLeft_ -= skipped;
            at += qsizetype(skipped);
            continue;
        }
        header_[std::size_t(headerRead_++)] = quint8(bytes[at++]);
        if (headerRead_ < 2 || headerRead_ < headerLength(header_[1])) continue;
        const int length7 = header_[1] & 0x7f;
        payloadLeft_ = quint64(length7);
        if (length7 >= 126) {
            payloadLeft_ = 0;
            for (int i = 2; i < (length7 == 126 ? 4 : 10); ++i) payloadLeft_ = payloadLeft_ << 8 | header_[std::size_t(i)];
        }
        headerRead_ = 0;
        countFrame(header_[0], nowMs);
    }
    return verdict_;
}

void ViewerFrameMeter::countFrame(quint8 first, qint64 nowMs) {
    // Counted in windows of a second from the first frame of each.
    if (inWindow_ == 0 || nowMs - windowStart_ >= 1000) {
        windowStart_ = nowMs;
        inWindow_ = 0;
    }
    if (++inWindow_ > MaxFramesPerSecond) {
        verdict_ = Verdict::TooManyFrames;
        return;
    }
    const int opcode = first & 0x0f;
    const bool final = first & 0x80;
    if (opcode >= 0x8) return; // control frames come between fragments
    // A data frame starts a message, a continuation (0) goes on with it.
    fragments_ = opcode == 0 ? fragments_ + 1 : 1;
    if (fragments_ > MaxFragments) verdict_ = Verdict::TooManyFragments;
    else if (final) fragments_ = 0;
}
