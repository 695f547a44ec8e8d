/*
 * Checks each parsed request against its limit before credit or scale changes, so a refused one
 * leaves both alone.
 */
#include "ViewerCredit.h"

#include "ViewerRequest.h"

ViewerCredit::Verdict ViewerCredit::read(QStringView message, qint64 nowMs) {
    const auto request = ViewerRequest::fromMessage(message);
    if (!request) return Verdict::Malformed;
    if (request->grantsFrame) {
        if (credit_ >= MaxCredit) return Verdict::TooManyFrames;
        ++credit_;
    } else {
        // Counted in windows of a second from the first message of each.
        if (inWindow_ == 0 || nowMs - windowStart_ >= 1000) {
            windowStart_ = nowMs;
            inWindow_ = 0;
        }
        // The 21st message within one window is refused; "next" messages are not counted here.
        if (inWindow_ >= MaxOthersPerSecond) return Verdict::TooManyRequests;
        ++inWindow_;
    }
    scale_ = request->scale;
    return Verdict::Taken;
}
