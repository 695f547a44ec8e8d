#include "PictureChoice.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Kind = PictureChoice::Choice::Kind;

struct Ask {
    quint64 viewer;
    double scale;
    std::vector<double> kept; // the scales the other viewers hold
    qint64 nowMs;
    Kind kind;
    qsizetype index = -1; // of kept, when Kept
};

// Asks in turn; the viewers in noCredit have stopped asking for frames.
void askInTurn(const std::vector<Ask>& asks, const std::set<quint64>& noCredit = {}) {
    PictureChoice choice;
    for (std::size_t i = 0; i < asks.size(); ++i) {
        const Ask& a = asks[i];
        SCOPED_TRACE("ask " + std::to_string(i) + " by viewer " + std::to_string(a.viewer));
        const auto got = choice.choose(a.viewer, a.scale, a.kept, a.nowMs, [&](quint64 v) { return !noCredit.contains(v); });
        EXPECT_EQ(got.kind, a.kind);
        if (a.kind == Kind::Kept) EXPECT_EQ(got.kept, a.index);
    }
}

} // namespace

TEST(PictureChoice, AScaleKeptIsSharedAndPastTheLimitTheNearestIs) {
    askInTurn({
        {1, 2.0, {}, 0, Kind::New},
        {2, 2.0, {2.0}, 0, Kind::Kept, 0},
        {3, 3.0, {1.0, 2.0, 4.0}, 0, Kind::New},
        {4, 2.5, {1.0, 2.0, 3.0, 4.0}, 0, Kind::Kept, 1},
        {5, 6.0, {1.0, 2.0, 3.0, 4.0}, 0, Kind::Kept, 3},
        {6, 1.0, {1.0, 2.0, 3.0, 4.0}, 0, Kind::Kept, 0},
    });
}

TEST(PictureChoice, NewPicturesAreFewASecondAndViewersWaitForThemInTurn) {
    static_assert(PictureChoice::MaxNewPerSecond == 4);
    askInTurn({
        {1, 1.0, {}, 0, Kind::New},
        {2, 2.0, {1.0}, 0, Kind::New},
        {3, 3.0, {1.0}, 10, Kind::New},
        {4, 4.0, {1.0}, 20, Kind::New},
        // Past the budget: the nearest meanwhile, or its own while none is kept.
        {5, 5.0, {1.0, 2.0}, 30, Kind::Kept, 1},
        {6, 6.0, {}, 40, Kind::Own},
        // A second on, the oldest waiting first: one that did not wait goes behind them.
        {7, 1.5, {1.0, 2.0}, 1100, Kind::Kept, 0},
        {6, 6.0, {1.0}, 1110, Kind::Kept, 0},
        {5, 5.0, {1.0}, 1120, Kind::New},
        {6, 6.0, {1.0}, 1130, Kind::New},
        {7, 1.5, {1.0}, 1140, Kind::New},
        // Still the same scale kept: shared, whatever the budget.
        {8, 1.0, {1.0}, 1150, Kind::Kept, 0},
    });
}

TEST(PictureChoice, AViewerThatStopsAskingLeavesTheLine) {
    const qint64 second = 1001;
    std::vector<Ask> filled;
    for (quint64 v = 1; v <= PictureChoice::MaxNewPerSecond; ++v) filled.push_back({v, 1.0 + v, {}, 0, Kind::New});
    // Viewer 10 waits, and so does 11 behind it.
    auto stopsAsking = filled;
    stopsAsking.push_back({10, 1.0, {}, 0, Kind::Own});
    stopsAsking.push_back({11, 1.5, {}, 0, Kind::Own});
    // 10 does not ask again within twice the choice's interval: 11 goes on.
    stopsAsking.push_back({11, 1.5, {}, 2 * PictureChoice::ChoiceMs + 1, Kind::New});
    askInTurn(stopsAsking);
    // 10 asks on, but for no frames: 11 goes on at once.
    auto noCredit = filled;
    noCredit.push_back({10, 1.0, {}, 0, Kind::Own});
    noCredit.push_back({11, 1.5, {}, 0, Kind::Own});
    noCredit.push_back({11, 1.5, {}, second, Kind::New});
    askInTurn(noCredit, {10});
    // 10 asks on and keeps its place.
    auto asksOn = filled;
    asksOn.push_back({10, 1.0, {}, 0, Kind::Own});
    asksOn.push_back({11, 1.5, {}, 0, Kind::Own});
    asksOn.push_back({11, 1.5, {}, second, Kind::Own});
    asksOn.push_back({10, 1.0, {}, second + 10, Kind::New});
    askInTurn(asksOn);
}
