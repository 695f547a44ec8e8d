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
    const int before = value_;
    value_ = value;
    FrameClock::of(this).request(this, changedArea(before, value));
}

QRect BarGauge::changedArea(int before, int after) const {
    // Fusion and Windows draw every column of the bar alike, whatever the
    // length of the fill, except near its end (a rounded end, a chunk no
    // wider than the bar is high): only the columns around the two ends
    // change. Another style may shade the fill along its length.
    const QString name = style()->name();
    if (name.compare(u"fusion", Qt::CaseInsensitive) != 0 && name.compare(u"windows", Qt::CaseInsensitive) != 0)
        return rect();
    const double range = std::max(1, maximum_ - minimum_);
    const int from = int(width() * ((before - minimum_) / range));
    const int to = int(width() * ((after - minimum_) / range));
    const int margin = height() + 2;
    return QRect(QPoint(std::min(from, to) - margin, 0), QPoint(std::max(from, to) + margin, height() - 1)) & rect();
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
