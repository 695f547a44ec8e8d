/*
 * Parses a viewer's message by hand into a request. A malformed number rejects the whole message,
 * while one out of range is only clamped.
 */
#include "ViewerRequest.h"

#include <QChar>

#include <cmath>

double ViewerRequest::clampScale(double scale) {
    if (!(scale >= MinScale)) return MinScale; // NaN too
    return scale > MaxScale ? MaxScale : scale;
}

double ViewerRequest::gridScale(double scale) {
    // 2.4 is 38.4 steps, rounds to 38 and gives 2.375. Both limits are whole steps, so rounding
    // cannot leave the range.
    return std::round(clampScale(scale) / ScaleStep) * ScaleStep;
}

std::optional<ViewerRequest> ViewerRequest::fromMessage(QStringView message) {
    ViewerRequest request;
    QStringView number;
    if (message.startsWith(u"next ")) {
        request.grantsFrame = true;
        number = message.sliced(5);
    } else if (message.startsWith(u"scale ")) {
        number = message.sliced(6);
    } else {
        return std::nullopt;
    }
    // DIGITS[.DIGITS]: up to 3 before the point and 9 after.
    const qsizetype point = number.indexOf(u'.');
    const QStringView whole = point < 0 ? number : number.first(point);
    const QStringView fraction = point < 0 ? QStringView() : number.sliced(point + 1);
    const auto digits = [](QStringView text, qsizetype most) {
        if (text.isEmpty() || text.size() > most) return false;
        for (QChar c : text)
            if (c < u'0' || c > u'9') return false;
        return true;
    };
    // A point needs digits on both sides: "2." and ".5" are refused, "2" is taken.
    if (!digits(whole, 3) || (point >= 0 && !digits(fraction, 9))) return std::nullopt;
    double value = 0;
    for (QChar c : whole) value = value * 10 + (c.unicode() - u'0');
    double unit = 1;
    // unit shrinks before it is used: "25" adds 2 * 0.1, then 5 * 0.01.
    for (QChar c : fraction) value += (c.unicode() - u'0') * (unit /= 10);
    request.scale = gridScale(value);
    return request;
}
