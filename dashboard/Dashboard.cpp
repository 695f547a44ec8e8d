#include "Dashboard.h"

#include "BarGauge.h"
#include "InstrumentFonts.h"
#include "NeedleGauge.h"
#include "SegmentNumberDisplay.h"
#include "SegmentTextDisplay.h"
#include "TelemetryReadings.h"

namespace {

struct DialSettings {
    QRect geometry;
    GaugeGeometry::ScaleMap scale;
    QString labelFamily;
    QString caption;
};

NeedleGauge* makeDial(QWidget* parent, const DialSettings& settings) {
    auto* dial = new NeedleGauge(parent);
    dial->setGeometry(settings.geometry);
    dial->setScaleMap(settings.scale);
    QFont labels(settings.labelFamily);
    labels.setBold(true);
    dial->setLabelFont(labels);
    QFont captionFont(InstrumentFonts::ArialBlack);
    captionFont.setBold(true);
    dial->setCaptionFont(captionFont);
    GaugeCaption caption;
    caption.text = settings.caption;
    dial->setCaption(caption);
    dial->setValue(0);
    return dial;
}

// As many cells as the range's largest value has integer digits.
SegmentNumberDisplay* makeDigits(QWidget* parent, QPoint at, double max) {
    auto* digits = new SegmentNumberDisplay(parent);
    digits->move(at); // default size
    digits->setRange(0, max);
    digits->setValue(0);
    return digits;
}

} // namespace

Dashboard::Dashboard(QWidget* parent) : QWidget(parent) {
    // The panel is the colour of window text, as the window around it: the
    // dials' corners show it. It is not filled here (that would make the
    // dashboard an opaque child, which a repaint of the window skips); the
    // window fills it, and so do render() and grab() of the dashboard alone.
    QPalette panel = palette();
    panel.setColor(QPalette::Window, panel.color(QPalette::WindowText));
    setPalette(panel);
    // Creation order is stacking order: later instruments lie above.
    rpmDial_ = makeDial(this, {{0, 40, 177, 161}, {0, 8000, 315, 225, 9, 1}, InstrumentFonts::ArialBlack, "RPM"});
    speedDial_ = makeDial(this, {{296, 40, 185, 169}, {0, 240, 315, 225, 9, 4}, InstrumentFonts::ArialBlack, "Km/h"});
    turboDial_ = makeDial(this, {{160, 176, 153, 145}, {-1, 1, 425, 230, 3, 1}, InstrumentFonts::MicrosoftSansSerif,
                                 "Bar/100"});
    rpmDigits_ = makeDigits(this, {24, 264}, 8000);
    speedDigits_ = makeDigits(this, {344, 264}, 240);

    gearDisplay_ = new SegmentTextDisplay(this);
    gearDisplay_->setGeometry(208, 80, 57, 73);
    gearDisplay_->setRows(1);
    gearDisplay_->setCols(1);
    gearDisplay_->setText("A");

    rpmBar_ = new BarGauge(this);
    rpmBar_->setGeometry(0, 0, 481, 17);
    rpmBar_->setRange(0, 8000);
    rpmBar_->setValue(0);

    // The widget holds its instruments whole: the bar and the speed dial reach
    // one column past the panel, the turbo dial one row below it. A window of
    // the panel's size clips them; a larger one (maximized, full screen)
    // shows them.
    resize(childrenRect().united(QRect(0, 0, Width, Height)).size());

    // A click on an instrument leaves the keyboard focus where it was.
    for (QWidget* child : findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
}

void Dashboard::applyReadings(const TelemetryReadings& readings) {
    gearDisplay_->setText(readings.gearText);
    rpmBar_->setValue(readings.rpm);
    rpmDial_->setValue(readings.rpm);
    speedDial_->setValue(readings.speedKmh);
    turboDial_->setValue(readings.turbo()); // widened here: a signalling NaN stops at this step
    rpmDigits_->setValue(readings.rpm);
    speedDigits_->setValue(readings.speedKmh);
}
