/*
 * Settles one viewer's picture per call. Stale waiters are dropped and the viewer is taken out of
 * the line, its place noted. A kept picture at the scale, or the limit on pictures, decides at
 * once; otherwise the viewer gets a new one or goes back to its place.
 */
#include "PictureChoice.h"

#include <algorithm>
#include <cmath>

PictureChoice::Choice PictureChoice::choose(quint64 viewer, double scale, const std::vector<double>& keptScales,
                                            qint64 nowMs, const std::function<bool(quint64)>& hasCredit) {
    // This viewer leaves the line too, and takes its place in it again if it
    // must wait.
    std::erase_if(waiting_, [&](const Waiting& w) {
        return w.viewer != viewer && (!hasCredit(w.viewer) || nowMs - w.triedMs > 2 * ChoiceMs);
    });
    const auto queued = std::find_if(waiting_.begin(), waiting_.end(), [viewer](const Waiting& w) { return w.viewer == viewer; });
    const qsizetype place = queued - waiting_.begin();
    if (queued != waiting_.end()) waiting_.erase(queued);
    const auto nearest = std::min_element(keptScales.begin(), keptScales.end(), [scale](double a, double b) {
        return std::abs(a - scale) < std::abs(b - scale);
    });
    const Choice nearestKept = nearest == keptScales.end() ? Choice{Choice::Kind::Own}
                                                            : Choice{Choice::Kind::Kept, nearest - keptScales.begin()};
    if (nearest != keptScales.end() && (*nearest == scale || qsizetype(keptScales.size()) >= MaxPictures)) return nearestKept;
    if (!windowStarted_ || nowMs - windowStart_ > 1000) {
        windowStarted_ = true;
        windowStart_ = nowMs;
        newInWindow_ = 0;
    }
    // A viewer with someone ahead waits even if new pictures are left this second. If it was not
    // queued before, place is the line's length, so it joins at the end; else it keeps its turn.
    if (newInWindow_ >= MaxNewPerSecond || place > 0) {
        waiting_.insert(waiting_.begin() + place, Waiting{viewer, nowMs});
        return nearestKept;
    }
    ++newInWindow_;
    return {Choice::Kind::New};
}
