/*
 * Runs the car simulation and checks that its motion is plausible, mostly by ranges and order
 * rather than exact figures. The fixture drives a fresh DriveModel until its lap counter leaves
 * zero, keeping one sample of the state per step, and the DriveLap cases search that series for
 * gears, limits, shifts and stops. Two further cases step models of their own, to compare step
 * sizes and to check the values handed to the packet.
 */
#include <gtest/gtest.h>

#include <set>

#include "DriveModel.h"

namespace {

// One lap at the simulator's fastest rate, with what the dashboard would see.
class DriveLap : public ::testing::Test {
protected:
    struct Sample {
        int gear;
        double speed, rpm, turbo;
        bool shifting;
    };
    static constexpr double Dt = 0.01;
    static constexpr int MaxSteps = 100 * 120;  // a lap takes well under two minutes

    // A sample is taken before its step, so the first is the untouched starting state and the last
    // is the state just before the step that completed the lap. GoogleTest builds a new fixture
    // for each test, so the lap is driven again every time.
    void SetUp() override {
        DriveModel car;
        for (int i = 0; i < MaxSteps && car.laps() == 0; ++i) {
            lap.push_back({car.gear(), car.speed(), car.rpm(), car.turbo(), car.shifting()});
            car.step(Dt);
        }
        // Stays false when the cap of 12000 steps, 120 s of simulated time, is reached.
        finished = lap.size() < std::size_t(MaxSteps);
    }

    std::vector<Sample> lap;
    bool finished = false;
};

TEST_F(DriveLap, EndsAndStartsOverInNeutralAtAStop) {
    ASSERT_TRUE(finished);
    EXPECT_EQ(lap.front().gear, DriveModel::Neutral);
    EXPECT_EQ(lap.front().speed, 0);
    EXPECT_EQ(lap.back().gear, DriveModel::Neutral);
    EXPECT_EQ(lap.back().speed, 0);
}

TEST_F(DriveLap, UsesReverseNeutralAndEveryForwardGear) {
    std::set<int> gears;
    for (const auto& s : lap) gears.insert(s.gear);
    EXPECT_EQ(gears, (std::set<int>{-1, 0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(DriveLap, StaysWithinWhatTheInstrumentsShow) {
    double top = 0, minTurbo = 0, maxTurbo = 0;
    for (const auto& s : lap) {
        EXPECT_GE(s.speed, 0);
        EXPECT_GE(s.rpm, DriveModel::IdleRpm - 1);
        EXPECT_LE(s.rpm, DriveModel::LimiterRpm);
        EXPECT_GT(s.turbo, -1);
        EXPECT_LT(s.turbo, 1);
        top = std::max(top, s.speed);
        minTurbo = std::min(minTurbo, s.turbo);
        maxTurbo = std::max(maxTurbo, s.turbo);
    }
    EXPECT_GT(top * 3.6, 200);   // most of the 240 km/h scale
    EXPECT_LT(top * 3.6, 240);
    EXPECT_LT(minTurbo, -0.5);   // vacuum with the throttle shut
    EXPECT_GT(maxTurbo, 0.5);    // boost under load
}

TEST_F(DriveLap, GearChangesHappenOnePlaceAtATimeAndTheRevsFollow) {
    int upshifts = 0, downshifts = 0;
    for (std::size_t i = 1; i < lap.size(); ++i) {
        const auto& before = lap[i - 1];
        const auto& after = lap[i];
        if (after.gear == before.gear) continue;
        if (after.gear <= 0 || before.gear <= 0) {
            // Into or out of reverse only at a standstill.
            if (after.gear == DriveModel::Reverse || before.gear == DriveModel::Reverse) {
                EXPECT_EQ(before.speed, 0) << "at step " << i;
            }
            continue;
        }
        // Neutral is 0 and reverse -1, so what gets here is a change between two forward gears.
        EXPECT_EQ(std::abs(after.gear - before.gear), 1) << "at step " << i;
        // Compare the revs just before the clutch went in with those once it is out.
        std::size_t pre = i - 1, post = i;
        while (pre > 0 && lap[pre].shifting) --pre;
        while (post + 1 < lap.size() && lap[post].shifting) ++post;
        if (after.gear > before.gear) {
            ++upshifts;
            EXPECT_LT(lap[post].rpm, lap[pre].rpm - 500) << "upshift at step " << i;
        } else {
            ++downshifts;
            EXPECT_GT(lap[post + 1].rpm, lap[pre].rpm) << "downshift at step " << i;
        }
    }
    EXPECT_GE(upshifts, 5);
    EXPECT_GE(downshifts, 3);
}

TEST_F(DriveLap, StopsBeforeReversing) {
    std::size_t firstReverse = 0;
    // Index 0 doubles as "not found", which works because a lap starts in neutral.
    for (std::size_t i = 0; i < lap.size() && !firstReverse; ++i)
        if (lap[i].gear == DriveModel::Reverse) firstReverse = i;
    ASSERT_GT(firstReverse, 0u);
    bool stoppedMidLap = false;
    // A stop is a sample at exactly zero right after a moving one. The search starts at sample
    // 100, 1 s into the lap.
    for (std::size_t i = 100; i < firstReverse; ++i) stoppedMidLap |= lap[i].speed == 0 && lap[i - 1].speed > 0;
    EXPECT_TRUE(stoppedMidLap);
    double reverseTop = 0;
    for (const auto& s : lap)
        if (s.gear == DriveModel::Reverse) reverseTop = std::max(reverseTop, s.speed);
    EXPECT_GT(reverseTop * 3.6, 5);
}

TEST(DriveModel, SameStepsSameDriveAndSlowRatesDriveTheSameLap) {
    DriveModel a, b, slow;
    // Both rates cover 30 s: 3000 steps of 0.01 and 300 of 0.1. Equal steps must give identical
    // doubles, while the coarse run may be up to 2 m/s off but has to be in the same segment.
    for (int i = 0; i < 3000; ++i) {
        a.step(0.01);
        b.step(0.01);
        if (i % 10 == 9) slow.step(0.1);
    }
    EXPECT_EQ(a.speed(), b.speed());
    EXPECT_EQ(a.rpm(), b.rpm());
    EXPECT_EQ(a.gear(), b.gear());
    EXPECT_EQ(slow.segmentIndex(), a.segmentIndex());
    EXPECT_NEAR(slow.speed(), a.speed(), 2.0);
}

TEST(DriveModel, FieldsCarryTheStateInTheDatagramsUnits) {
    DriveModel car;
    for (int i = 0; i < 500; ++i) car.step(0.01);
    const OutGaugeFields f = car.fields(5000);
    EXPECT_EQ(f.time, 5000u);
    EXPECT_EQ(f.gear, car.gearByte());
    // The byte is the gear moved up by one: reverse (-1) becomes 0, neutral 1 and first gear 2.
    EXPECT_EQ(f.gear, car.gear() + 1);
    EXPECT_EQ(f.speed, float(car.speed()));
    EXPECT_EQ(f.rpm, float(car.rpm()));
    EXPECT_EQ(f.turbo, float(car.turbo()));
    EXPECT_GE(f.fuel, 0);
    EXPECT_LE(f.fuel, 1);
    EXPECT_EQ(std::string(f.car.data(), 3), "XRT");
}

}  // namespace
