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
        Phase Kind;
        double Value;  // seconds for Idle and Cruise, target speed in m/s otherwise
    };

    static constexpr int Reverse = -1, Neutral = 0, TopGear = 6;
    static constexpr double IdleRpm = 900, ShiftUpRpm = 7000, LimiterRpm = 7600;

    DriveModel();

    void Step(double dt);

    // The datagram's fields at this moment; time in ms since the drive started.
    OutGaugeFields Fields(std::uint32_t timeMs) const;

    double Speed() const { return speed_; }  // m/s, never negative: reverse is told by the gear
    double Rpm() const { return rpm_; }
    double Turbo() const { return turbo_; }
    int Gear() const { return gear_; }         // -1 reverse, 0 neutral, 1..6
    std::uint8_t GearByte() const { return std::uint8_t(gear_ + 1); }
    bool Shifting() const { return shiftLeft_ > 0; }
    double Throttle() const { return throttle_; }
    double Brake() const { return brake_; }
    double Clutch() const { return clutch_; }
    int Laps() const { return laps_; }          // laps completed
    std::size_t SegmentIndex() const { return segment_; }
    static std::size_t SegmentCount();

private:
    double WheelEngineRpm(int gear) const;
    void StartShift(int to, double seconds);
    void Drive(double dt);
    void NextSegment();

    double speed_ = 0, rpm_ = IdleRpm, turbo_ = -0.6;
    double throttle_ = 0, brake_ = 0, clutch_ = 0, fuel_ = 0.75;
    int gear_ = Neutral, shiftTo_ = Neutral;
    double shiftLeft_ = 0;
    std::size_t segment_ = 0;
    double segmentTime_ = 0, cruiseSpeed_ = 0;
    int laps_ = 0;
};
