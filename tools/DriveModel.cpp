/*
 * Simulates a car and its driver over a fixed, repeating list of lap segments and turns the state
 * into telemetry fields. step() cuts time into slices of at most 10 ms, and drive() advances the
 * whole state by one slice: the segment picks pedals and gear changes, a running shift overrides
 * them, then engine speed, car speed, turbo and fuel follow in that order. When a segment meets
 * its goal or times out, nextSegment() moves on. fields() only reads the state, so calling it does
 * not disturb the drive.
 */
#include "DriveModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {
using Phase = DriveModel::Phase;

// Unless it times out, Brake to 0 ends at a standstill in neutral, from where the later Reverse or
// Accelerate can engage its gear at once.
constexpr DriveModel::Segment Lap[] = {
    {Phase::Idle, 2.0},
    {Phase::Accelerate, 215 / 3.6},
    {Phase::Brake, 70 / 3.6},
    {Phase::Cruise, 2.5},
    {Phase::Accelerate, 150 / 3.6},
    {Phase::Brake, 0},
    {Phase::Idle, 1.5},
    {Phase::Reverse, 12 / 3.6},
    {Phase::Brake, 0},
    {Phase::Idle, 1.0},
};
// A segment that has not ended by then ends anyway, so the lap never stalls.
constexpr double SegmentTimeout = 60;

// A small turbocharged hatchback.
constexpr double Mass = 1200, WheelRadius = 0.31, FinalDrive = 4.1, Grip = 0.95 * 9.81;
// Indexed by gear + 1, so reverse (-1) is entry 0. Its ratio is positive because speed has no
// sign, and neutral's 0 makes wheelEngineRpm() return 0.
constexpr double Ratios[] = {3.4 /*R*/, 0 /*N*/, 3.3, 2.1, 1.55, 1.2, 1.0, 0.85};
constexpr double UpshiftTime = 0.2, DownshiftTime = 0.25, EngageTime = 0.35;
constexpr double LaunchRpm = 3200, ClutchInSpeed = 4.0;

double ratio(int gear) { return Ratios[gear + 1]; }

// Half a sine wave between 1000 and 7500 rpm: 230 at both ends, 350 at 4250.
double torque(double rpm) {
    if (rpm >= DriveModel::LimiterRpm) return 0;
    double x = std::clamp((rpm - 1000) / 6500, 0.0, 1.0);
    return 230 + 120 * std::sin(std::numbers::pi * x);
}

// Approaches target with time constant tau, exactly for any step.
double toward(double value, double target, double tau, double dt) {
    return target + (value - target) * std::exp(-dt / tau);
}
}  // namespace

DriveModel::DriveModel() = default;

std::size_t DriveModel::segmentCount() { return std::size(Lap); }

// Engine speed if the clutch were locked in that gear: 10 m/s in first is about 308 wheel turns a
// minute, times 3.3 and 4.1, or roughly 4170 rpm.
double DriveModel::wheelEngineRpm(int gear) const {
    return speed_ / (2 * std::numbers::pi * WheelRadius) * 60 * ratio(gear) * FinalDrive;
}

// Only notes the shift; gear_ keeps its old value until drive() has counted the time down.
void DriveModel::startShift(int to, double seconds) {
    shiftTo_ = to;
    shiftLeft_ = seconds;
}

void DriveModel::nextSegment() {
    segmentTime_ = 0;
    if (++segment_ == std::size(Lap)) {
        segment_ = 0;
        ++laps_;
    }
    // Cruise holds the speed it was entered with.
    cruiseSpeed_ = speed_;
}

void DriveModel::step(double dt) {
    if (dt <= 0) return;
    // Long steps are cut so a slow rate drives the same lap.
    while (dt > 0) {
        double h = std::min(dt, 0.01);
        drive(h);
        dt -= h;
    }
}

void DriveModel::drive(double dt) {
    const Segment seg = Lap[segment_];
    segmentTime_ += dt;
    bool done = segmentTime_ > SegmentTimeout;
    const bool stopped = speed_ <= 0;

    // The driver.
    double throttle = 0, brake = 0;
    bool clutchIn = false;
    // The driver waits while a shift runs, so during that time a segment can end only by its
    // timeout.
    if (shiftLeft_ <= 0) switch (seg.kind) {
        case Phase::Idle:
            brake = stopped ? 0 : 1;
            if (stopped && gear_ != Neutral) startShift(Neutral, EngageTime);
            done |= segmentTime_ >= seg.value;
            break;
        case Phase::Accelerate:
            if (gear_ <= Neutral) {
                if (stopped) startShift(1, EngageTime);
                else brake = 1;
                break;
            }
            throttle = 1;
            // From first to second at 7000 rpm the revs fall to about 7000 * 2.1 / 3.3 = 4450.
            if (rpm_ >= ShiftUpRpm && gear_ < TopGear) startShift(gear_ + 1, UpshiftTime);
            done |= speed_ >= seg.value;
            break;
        case Phase::Cruise:
            // Each m/s lost adds 0.5 throttle: 1 m/s too slow gives 0.85, 0.7 m/s too fast gives
            // none.
            throttle = std::clamp(0.35 + (cruiseSpeed_ - speed_) * 0.5, 0.0, 1.0);
            done |= segmentTime_ >= seg.value;
            break;
        case Phase::Brake:
            brake = speed_ > seg.value ? std::min(1.0, 0.4 + segmentTime_ * 2) : 0;
            // Near a full stop the clutch goes in instead of shifting down further. Otherwise a
            // lower gear is taken only if it keeps the engine under 6000 rpm: 2800 in third
            // becomes about 3790 in second.
            if (seg.value == 0 && speed_ < ClutchInSpeed) clutchIn = true;
            else if (gear_ > 1 && rpm_ < 2800 && wheelEngineRpm(gear_ - 1) < 6000)
                startShift(gear_ - 1, DownshiftTime);
            if (stopped && gear_ != Neutral && seg.value == 0) startShift(Neutral, EngageTime);
            done |= seg.value == 0 ? stopped && gear_ == Neutral && shiftLeft_ <= 0 : speed_ <= seg.value;
            break;
        case Phase::Reverse:
            if (gear_ != Reverse) {
                if (stopped) startShift(Reverse, EngageTime);
                else brake = 1;
                break;
            }
            throttle = 0.35;
            done |= speed_ >= seg.value;
            break;
    }

    // The gearbox: clutch in while shifting, a throttle blip on downshifts.
    bool blip = false;
    if (shiftLeft_ > 0) {
        // Only a change to a lower forward gear blips; going to neutral or reverse does not.
        blip = shiftTo_ > 0 && shiftTo_ < gear_;
        throttle = 0;
        clutchIn = true;
        if (seg.kind == Phase::Brake || seg.kind == Phase::Idle) brake = speed_ > 0 ? 0.8 : 0;
        shiftLeft_ -= dt;
        if (shiftLeft_ <= 0) {
            shiftLeft_ = 0;
            gear_ = shiftTo_;
            // Engaged again: the engine takes the wheels' speed at once, so an
            // upshift drops the revs.
            if (gear_ != Neutral && seg.kind != Phase::Brake && wheelEngineRpm(gear_) > IdleRpm)
                rpm_ = wheelEngineRpm(gear_);
        }
    }

    // The engine and the clutch.
    const bool inGear = gear_ != Neutral && !clutchIn;
    const double fromWheels = gear_ != Neutral ? wheelEngineRpm(gear_) : 0;
    double clutch = clutchIn || gear_ == Neutral ? (clutchIn ? 1.0 : 0.0) : 0.0;
    double driveTorque = 0;
    if (rpm_ >= LimiterRpm - 100) throttle = 0;
    const double boost = 1 + 0.35 * std::max(turbo_, 0.0);
    // Below these revs a locked clutch would drag the engine down, so it slips and the engine
    // heads for its own target while the car catches up.
    if (inGear && fromWheels < (throttle > 0 ? LaunchRpm : IdleRpm)) {
        // Slipping clutch: pulling away or creeping.
        double target = throttle > 0 ? IdleRpm + throttle * (LaunchRpm - IdleRpm) : IdleRpm;
        rpm_ = toward(rpm_, std::max(target, fromWheels), 0.15, dt);
        // The reported pedal eases out as the wheels catch up: at a target of 3200 rpm with the
        // wheels at 1600 it reads 0.5. The clamp covers wheels already faster than a part-throttle
        // target.
        clutch = std::clamp(1 - fromWheels / std::max(target, 1.0), 0.0, 1.0);
        driveTorque = throttle * torque(rpm_) * boost;
    } else if (inGear) {
        rpm_ = fromWheels;
        driveTorque = throttle > 0 ? throttle * torque(rpm_) * boost : -25;  // engine braking
    } else {
        // The blip's short time constant closes about 96% of the gap to the lower gear's revs
        // within a 0.25 s downshift.
        double target = blip ? std::max(wheelEngineRpm(shiftTo_), IdleRpm) : IdleRpm + throttle * 6000;
        rpm_ = toward(rpm_, target, blip ? 0.08 : 0.3, dt);
    }
    rpm_ = std::clamp(rpm_, 0.0, LimiterRpm);

    // The car.
    double force = 0;
    if (gear_ != Neutral && !clutchIn)
        force = std::min(driveTorque * ratio(gear_) * FinalDrive / WheelRadius * 0.9, Mass * Grip);
    force -= 0.4 * speed_ * speed_ + (speed_ > 0 ? 180 : 0);
    force -= brake * Mass * 10;
    // Braking ends at zero and never pushes the car the other way; in reverse, too, speed_ only
    // holds the size of the speed.
    speed_ = std::max(0.0, speed_ + force / Mass * dt);
    // Drops the last crawl to exactly 0, which the stopped tests above wait for.
    if (speed_ < 0.05 && throttle == 0 && force <= 0) speed_ = 0;

    // The turbo: vacuum with the throttle shut, boost building with revs.
    double turboTarget = throttle > 0.1 ? -0.2 + 1.1 * std::clamp((rpm_ - 2000) / 3500, 0.0, 1.0) * throttle
                                        : -0.75 + 0.1 * rpm_ / LimiterRpm;
    // Boost builds with a time constant of 0.4 s and falls away twice as fast.
    turbo_ = toward(turbo_, turboTarget, turboTarget > turbo_ ? 0.4 : 0.2, dt);

    fuel_ = std::max(0.0, fuel_ - throttle * 0.00005 * dt);
    if (fuel_ < 0.1) fuel_ = 0.75;  // refuelled in the pits
    // Stored after the shift and limiter overrides, so the getters report what acted on the car.
    throttle_ = throttle;
    brake_ = brake;
    clutch_ = clutch;

    if (done) nextSegment();
}

OutGaugeFields DriveModel::fields(std::uint32_t timeMs) const {
    OutGaugeFields f;
    f.time = timeMs;
    f.car = og::fixedText<4>("XRT");
    f.flags = og::FlagTurbo | og::FlagKm | og::FlagBar;
    f.gear = gearByte();
    f.speed = float(speed_);
    f.rpm = float(rpm_);
    f.turbo = float(turbo_);
    f.engTemp = float(85 + 10 * rpm_ / LimiterRpm);
    f.fuel = float(fuel_);
    f.oilPressure = float(std::min(5.0, 1.0 + rpm_ / 1800));
    f.oilTemp = float(90 + 8 * rpm_ / LimiterRpm);
    f.dashLights = og::LightShift | og::LightHandbrake | og::LightTc | og::LightOilWarn | og::LightBattery | og::LightAbs;
    if (rpm_ >= ShiftUpRpm) f.showLights |= og::LightShift;
    // Lit only when standing in an Idle segment, not at the stop that ends a Brake.
    if (Lap[segment_].kind == Phase::Idle && speed_ == 0) f.showLights |= og::LightHandbrake;
    f.throttle = float(throttle_);
    f.brake = float(brake_);
    f.clutch = float(clutch_);
    f.display1 = og::fixedText<16>("Lap " + std::to_string(laps_ + 1));
    f.display2 = og::fixedText<16>("Demo drive");
    return f;
}
