#include "BarGauge.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>

#include "FrameClock.h"
#include "InstrumentCache.h"

namespace {

// Logical px each side of the fill's end that Fusion's drawing of the end
// reaches (the fill's edge, its highlight's corners, the shadow after it),
// and how far from the bar's ends an end must stay for its columns to hold
// none of the bar's own rounded ends.
constexpr int EndReach = 5;
constexpr int EndClearance = 4;

// The smallest number of logical px that spans whole device px, up to a
// limit: ends that far apart are drawn alike, shifted.
int periodAt(qreal dpr) {
    for (int period = 1; period <= 64; ++period)
        if (std::abs(period * dpr - std::round(period * dpr)) < 1e-9) return period;
    return 0;
}

int deviceColumn(qreal logical, qreal dpr, bool up) {
    const qreal device = logical * dpr;
    return int(up ? std::ceil(device - 1e-9) : std::floor(device + 1e-9));
}

} // namespace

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

bool BarGauge::isFusion() const { return style()->name().compare(u"fusion", Qt::CaseInsensitive) == 0; }

QRect BarGauge::changedArea(int before, int after) const {
    // Fusion and Windows draw every column of the bar alike, whatever the
    // length of the fill, except near its end (a rounded end, a chunk no
    // wider than the bar is high): only the columns around the two ends
    // change. Another style may shade the fill along its length.
    const QString name = style()->name();
    if (!isFusion() && name.compare(u"windows", Qt::CaseInsensitive) != 0) return rect();
    const double range = std::max(1, maximum_ - minimum_);
    const int from = int(width() * ((before - minimum_) / range));
    const int to = int(width() * ((after - minimum_) / range));
    const int margin = height() + 2;
    return QRect(QPoint(std::min(from, to) - margin, 0), QPoint(std::max(from, to) + margin, height() - 1)) & rect();
}

QStyleOptionProgressBar BarGauge::styleOption() const {
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    option.minimum = minimum_;
    option.maximum = maximum_;
    option.progress = value_;
    option.textVisible = false;
    return option;
}

void BarGauge::resizeEvent(QResizeEvent*) { pictures_.clear(); }

void BarGauge::changeEvent(QEvent* event) {
    // Kept pictures of a look no longer shown are memory only; the look is
    // checked again on every paint.
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
        pictures_.clear();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void BarGauge::paintEvent(QPaintEvent* event) {
    const QStyleOptionProgressBar option = styleOption();
    QPainter painter(this);
    // Fusion's fill ends where the pictures expect it (an empty range is a
    // busy bar), and they are blitted only as whole device pixels of an
    // upright bar.
    const qreal dpr = InstrumentCache::deviceRatio(painter);
    const QTransform device = painter.deviceTransform();
    const bool composable = isFusion() && maximum_ > minimum_ && option.direction == Qt::LeftToRight &&
                            device.type() <= QTransform::TxScale && device.m11() == dpr && device.m22() == dpr &&
                            device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
    if (composable)
        paintComposed(painter, option, event->rect());
    else
        style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}

QImage BarGauge::drawn(const QStyleOptionProgressBar& option, qreal dpr) const {
    QImage image(deviceColumn(width(), dpr, true), deviceColumn(height(), dpr, true),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
    return image;
}

BarGauge::Pictures& BarGauge::picturesAt(qreal dpr, const QStyleOptionProgressBar& option) {
    const Look look{style(), option.state, option.palette.cacheKey(), option.palette.currentColorGroup(), size()};
    if (look != look_) {
        pictures_.clear();
        look_ = look;
    }
    const auto ratioOf = [](const std::shared_ptr<Pictures>& p) { return p->dpr; };
    if (auto* kept = InstrumentCache::findRatio(pictures_, dpr, ratioOf)) return **kept;
    InstrumentCache::makeRoom(pictures_, ratioOf);
    auto made = std::make_shared<Pictures>();
    made->dpr = dpr;
    made->period = periodAt(dpr);
    QStyleOptionProgressBar at = option;
    at.progress = option.minimum;
    made->empty = QPixmap::fromImage(drawn(at, dpr));
    at.progress = option.maximum;
    made->full = QPixmap::fromImage(drawn(at, dpr));
    pictures_.append(made);
    return *made;
}

void BarGauge::paintComposed(QPainter& painter, const QStyleOptionProgressBar& option, const QRect& area) {
    const qreal dpr = InstrumentCache::deviceRatio(painter);
    Pictures& pictures = picturesAt(dpr, option);
    const int columns = pictures.full.width();
    const int from = std::max(0, deviceColumn(area.left(), dpr, false));
    const int to = std::min(columns, deviceColumn(area.right() + 1, dpr, true));
    // Drawn in device pixels: under the ratio's scale Qt samples every pixel
    // (InstrumentCache::drawUnscaled).
    const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
    painter.save();
    InstrumentCache::useDevicePixels(painter);
    // Device columns first..last of the bar from picture, which starts at
    // column left.
    const auto blit = [&](const QPixmap& picture, int left, int first, int last) {
        first = std::max({first, from, left});
        last = std::min({last, to, left + int(picture.width())});
        if (first >= last) return;
        painter.drawPixmap(QRectF(origin.x() + first, origin.y(), last - first, picture.height()), picture,
                           QRectF(first - left, 0, last - first, picture.height()));
    };
    const auto restore = qScopeGuard([&painter] { painter.restore(); });
    if (value_ == minimum_) return blit(pictures.empty, 0, 0, columns);
    if (value_ == maximum_) return blit(pictures.full, 0, 0, columns);

    // As Fusion places the end of the fill.
    const int end = int(qint64(value_ - minimum_) * width() / (qint64(maximum_) - minimum_));
    const int left = std::max(0, deviceColumn(end - EndReach, dpr, false));
    const int right = std::min(columns, deviceColumn(end + EndReach, dpr, true));
    const bool repeats = pictures.period && end - EndReach >= EndClearance && end + EndReach <= width() - EndClearance;
    // Near the bar's ends, by the end's place (0 also when the fill is
    // shorter than a pixel); elsewhere by the place within the period.
    const int key = repeats ? end % pictures.period : 1024 + end;
    const QPixmap* piece = pictures.ends.object(key);
    if (!piece) {
        QPixmap made = QPixmap::fromImage(drawn(option, dpr).copy(left, 0, right - left, pictures.full.height()));
        made.setDevicePixelRatio(dpr);
        pictures.ends.insert(key, new QPixmap(made));
        piece = pictures.ends.object(key);
    }
    blit(pictures.full, 0, 0, left);
    blit(*piece, left, left, right);
    blit(pictures.empty, 0, right, columns);
}
