#pragma once

#include <QWidget>

struct TelemetryReadings;
class BarGauge;
class NeedleGauge;
class SegmentNumberDisplay;
class SegmentTextDisplay;

// The seven instruments of the cluster on a 480x320 black panel: three
// needle gauges, the gear cell, two digit displays and the rpm bar. It
// applies one datagram's readings at a time and can be shown, grabbed or
// rendered on its own.
class Dashboard : public QWidget {
    Q_OBJECT
public:
    // The panel the instruments are laid out on, the window's client area.
    static constexpr int Width = 480;
    static constexpr int Height = 320;

    explicit Dashboard(QWidget* parent = nullptr);

    // The readings of one datagram, in the cluster's order: gear, bar, rpm,
    // speed and turbo needles, rpm and speed digits. An error stops it where
    // it arose; earlier instruments keep their new values.
    void applyReadings(const TelemetryReadings& readings);

    NeedleGauge* rpmDial() const { return rpmDial_; }
    NeedleGauge* speedDial() const { return speedDial_; }
    NeedleGauge* turboDial() const { return turboDial_; }
    SegmentTextDisplay* gearDisplay() const { return gearDisplay_; }
    SegmentNumberDisplay* rpmDigits() const { return rpmDigits_; }
    SegmentNumberDisplay* speedDigits() const { return speedDigits_; }
    BarGauge* rpmBar() const { return rpmBar_; }

private:
    // Created in stacking order: later instruments lie above.
    NeedleGauge* rpmDial_;
    NeedleGauge* speedDial_;
    NeedleGauge* turboDial_;
    SegmentNumberDisplay* rpmDigits_;
    SegmentNumberDisplay* speedDigits_;
    SegmentTextDisplay* gearDisplay_;
    BarGauge* rpmBar_;
};
