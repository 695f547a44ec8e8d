#pragma once

struct TelemetryReadings;
class QWidget;
class QProgressBar;
class ProgressBarPaintCache;
class TILAngularGauge;
class TILSegmentGauge;
class TILSegmentText;

// The window's seven instruments, under their layout names. The main window
// derives from this, so they are fields of the window; the widgets are
// children of the window and owned by it.
struct TDashboardControls {
    TILAngularGauge* ILAngularGauge1 = nullptr; // Rpm
    TILAngularGauge* ILAngularGauge2 = nullptr; // SpeedKmh
    TILAngularGauge* ILAngularGauge3 = nullptr; // Turbo
    TILSegmentGauge* rpmgauge = nullptr;
    TILSegmentGauge* speedgauge = nullptr;
    TILSegmentText* ILSegmentText1 = nullptr;   // gear
    QProgressBar* ProgressBar1 = nullptr;
    ProgressBarPaintCache* ProgressBar1Cache = nullptr; // paints ProgressBar1

    // Creates the instruments on parent in stacking order (later ones lie
    // above), with their positions, sizes, settings and opening values.
    void CreateInstruments(QWidget* parent);

    // The seven assignments of one datagram, in order. An error stops it where
    // it arose; earlier assignments keep their effect.
    void ApplyReadings(const TelemetryReadings& readings);
};
