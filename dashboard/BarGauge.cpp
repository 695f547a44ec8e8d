#include "BarGauge.h"

#include <QPainter>
#include <QStyleOptionProgressBar>
#include <algorithm>

#include "FrameClock.h"

BarGauge::BarGauge(QWidget* parent) : QWidget(parent) {
    resize(sizeHint());
}

void BarGauge::requestRepaint() { FrameClock::of(this).request(this, rect()); }

void BarGauge::setRange(int min, int max) {
    minimum_ = min;
    maximum_ = std::max(min, max);
    value_ = std::clamp(value_, minimum_, maximum_);
    requestRepaint();
}

void BarGauge::setValue(int value) {
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_) return;
    value_ = value;
    // The style's fill may shade along its whole length: the bar is repainted whole.
    requestRepaint();
}

void BarGauge::paintEvent(QPaintEvent*) {
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    option.minimum = minimum_;
    option.maximum = maximum_;
    option.progress = value_;
    option.textVisible = false;
    QPainter painter(this);
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}
