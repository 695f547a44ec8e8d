#pragma once

#include <QtGlobal>

#include <deque>
#include <functional>
#include <vector>

// Which picture a viewer gets when it asks for a scale: the one kept at that
// scale, a new one, or the nearest kept one. A new picture is drawn whole on
// the GUI thread, so there are at most MaxPictures, at most
// MaxNewPerSecond new ones a second for all viewers together, and viewers
// wait for a new one in turn, oldest first: viewers that come and go at once
// cannot keep them from one that stays. One that left, has no credit or has
// not asked again within twice ChoiceMs (it asks each ChoiceMs while it
// waits) leaves the line: a tab in the background cannot keep all others
// from their scales.
class PictureChoice {
public:
    // Pictures kept, one per scale asked for (two images each, 44 MB at the
    // largest scale); a viewer past them shares the nearest scale's.
    static constexpr int MaxPictures = 4;
    static constexpr int MaxNewPerSecond = 4;
    // A viewer's picture is chosen again at most this often.
    static constexpr int ChoiceMs = 1000;

    struct Choice {
        enum class Kind { Kept, New, Own };
        Kind kind;
        qsizetype kept = -1; // of the scales given, when Kept
    };

    // The picture for viewer at scale, at nowMs (a steady clock's
    // milliseconds): one of keptScales (those the other viewers hold, each
    // once), a new one, or, while it waits and none is kept, its own.
    // hasCredit tells whether a viewer waiting still asks for frames (false
    // once it left).
    Choice choose(quint64 viewer, double scale, const std::vector<double>& keptScales, qint64 nowMs,
                  const std::function<bool(quint64)>& hasCredit);

private:
    struct Waiting {
        quint64 viewer;
        qint64 triedMs; // when it last asked for its picture
    };
    std::deque<Waiting> waiting_; // oldest first
    bool windowStarted_ = false;
    qint64 windowStart_ = 0;
    int newInWindow_ = 0;
};
