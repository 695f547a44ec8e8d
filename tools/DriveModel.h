#pragma once

#include <cstddef>
#include <cstdint>

#include "OutGaugeFields.h"

// A car driven round a short lap, again and again: a start in neutral, a
// launch up through the gears, braking with downshifts, a corner, a second
// straight, a stop, a few metres in reverse and back to neutral. Stepped with
// any time step; the same steps give the same drive.
class DriveModel {
public:
    enum class Phase { Idle, Accelerate, Cruise, Brake, Reverse };
    struct Segment {
        Phase kind;
        double value;  // seconds for Idle and Cruise, target speed in m/s otherwise
    };

    static constexpr int Reverse = -1, Neutral = 0, TopGear = 6;
    static constexpr double IdleRpm = 900, ShiftUpRpm = 7000, LimiterRpm = 7600;

    DriveModel();

    void step(double dt);

    // The datagram's fields at this moment; time in ms since the drive started.
    OutGaugeFields fields(std::uint32_t timeMs) const;

    double speed() const { return speed_; }  // m/s, never negative: reverse is told by the gear
    double rpm() const { return rpm_; }
    double turbo() const { return turbo_; }
    int gear() const { return gear_; }         // -1 reverse, 0 neutral, 1..6
    std::uint8_t gearByte() const { return std::uint8_t(gear_ + 1); }
    bool shifting() const { return shiftLeft_ > 0; }
    double throttle() const { return throttle_; }
    double brake() const { return brake_; }
    double clutch() const { return clutch_; }
    int laps() const { return laps_; }          // laps completed
    std::size_t segmentIndex() const { return segment_; }
    static std::size_t segmentCount();

private:
    double wheelEngineRpm(int gear) const;
    void startShift(int to, double seconds);
    void drive(double dt);
    void nextSegment();

    double speed_ = 0, rpm_ = IdleRpm, turbo_ = -0.6;
    double throttle_ = 0, brake_ = 0, clutch_ = 0, fuel_ = 0.75;
    int gear_ = Neutral, shiftTo_ = Neutral;
    double shiftLeft_ = 0;
    std::size_t segment_ = 0;
    double segmentTime_ = 0, cruiseSpeed_ = 0;
    int laps_ = 0;
};
