/*
 * Builds the seven instruments of the dashboard at fixed positions and feeds them one set of
 * readings at a time. CreateInstruments fills the member pointers, which start out null, so it has
 * to run before ApplyReadings, which uses them unchecked. Two local helpers configure the needle
 * gauges and the digit displays. The rpm reading drives three instruments (bar, dial and digits),
 * and the speed drives two.
 */
#include "DashboardControls.h"

#include <QProgressBar>
#include <algorithm>

#include "InstrumentFonts.h"
#include "ProgressBarPaintCache.h"
#include "TILAngularGauge.h"
#include "TILSegmentGauge.h"
#include "TILSegmentText.h"
#include "TelemetryReadings.h"

namespace {

// Shared by the bar's setRange and the clamp in ApplyReadings, so both keep to the same limits: an
// rpm of 9000 reaches the bar as 8000, and -5 as 0.
constexpr int BarMin = 0;
constexpr int BarMax = 8000;

TILAngularGauge* MakeAngularGauge(QWidget* parent, const QRect& geometry, double min, double max,
                                  double minAngle, double maxAngle, int majorCount, int minorCount,
                                  const QString& labelFamily, const QString& caption) {
    auto* gauge = new TILAngularGauge(parent);
    gauge->setGeometry(geometry);
    gauge->SetRange(min, max);
    // Settings are filled in a local struct and handed over whole; fields not set here keep the
    // struct's own defaults.
    TILGaugeScale scale;
    scale.MinAngle = minAngle;
    scale.MaxAngle = maxAngle;
    scale.MajorTicks.Count = majorCount;
    scale.MinorTicks.Count = minorCount;
    gauge->SetScale(scale);
    QFont labels(labelFamily);
    labels.setBold(true);
    gauge->SetLabelFont(labels);
    QFont captionFont(InstrumentFonts::ArialBlack);
    captionFont.setBold(true);
    gauge->SetCaptionFont(captionFont);
    TILGaugeCaption text;
    text.Text = caption;
    gauge->SetCaption(text);
    gauge->SetValue(0);
    return gauge;
}

// numberDigits is not derived from max, so the caller keeps the two in step: 8000 needs 4 digits,
// 240 needs 3.
TILSegmentGauge* MakeSegmentGauge(QWidget* parent, int left, int top, double max, int numberDigits) {
    auto* gauge = new TILSegmentGauge(parent);
    gauge->move(left, top); // default size
    gauge->SetRange(0, max);
    TILSegmentGauge::DigitsSettings digits;
    digits.NumberDigits = numberDigits;
    gauge->SetDigits(digits);
    gauge->SetValue(0);
    return gauge;
}

} // namespace

void TDashboardControls::CreateInstruments(QWidget* parent) {
    // Comes before the helpers, which build fonts from the InstrumentFonts family names.
    InstrumentFonts::Install();
    // Creation order is stacking order: later instruments lie above.
    ILAngularGauge1 = MakeAngularGauge(parent, {0, 40, 177, 161}, 0, 8000, 315, 225, 9, 1,
                                       InstrumentFonts::ArialBlack, QStringLiteral("RPM"));
    ILAngularGauge2 = MakeAngularGauge(parent, {296, 40, 185, 169}, 0, 240, 315, 225, 9, 4,
                                       InstrumentFonts::ArialBlack, QStringLiteral("Km/h"));
    ILAngularGauge3 = MakeAngularGauge(parent, {160, 176, 153, 145}, -1, 1, 425, 230, 3, 1,
                                       InstrumentFonts::MicrosoftSansSerif, QStringLiteral("Bar/100"));
    rpmgauge = MakeSegmentGauge(parent, 24, 264, 8000, 4);
    speedgauge = MakeSegmentGauge(parent, 344, 264, 240, 3);

    ILSegmentText1 = new TILSegmentText(parent);
    ILSegmentText1->setGeometry(208, 80, 57, 73);
    ILSegmentText1->SetRows(1);
    ILSegmentText1->SetCols(1);
    ILSegmentText1->SetText("A");

    ProgressBar1 = new QProgressBar(parent);
    ProgressBar1->setGeometry(0, 0, 481, 17);
    ProgressBar1->setRange(BarMin, BarMax);
    ProgressBar1->setValue(0);
    ProgressBar1->setOrientation(Qt::Horizontal);
    ProgressBar1->setTextVisible(false);
    ProgressBar1Cache = new ProgressBarPaintCache(ProgressBar1);
}

void TDashboardControls::ApplyReadings(const TelemetryReadings& readings) {
    ILSegmentText1->SetText(readings.GearText);
    // QProgressBar ignores a value outside its range, where the instrument
    // holds it at the nearest end.
    ProgressBar1Cache->SetValue(std::clamp(readings.Rpm, BarMin, BarMax));
    ILAngularGauge1->SetValue(readings.Rpm);
    ILAngularGauge2->SetValue(readings.SpeedKmh);
    // Both digit displays come after this step, so an error here leaves them on the previous
    // readings while the gear, bar and other two dials already show the new ones.
    ILAngularGauge3->SetValue(readings.Turbo()); // widened here: a signalling NaN stops at this step
    rpmgauge->SetValue(readings.Rpm);
    speedgauge->SetValue(readings.SpeedKmh);
}
