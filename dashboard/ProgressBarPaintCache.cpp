#include "ProgressBarPaintCache.h"

#include <QEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FrameClock.h"

#include "InstrumentCache.h"

namespace {
// The bar's style option as QProgressBar::initStyleOption fills it, from its
// public settings: the bar is a plain QProgressBar, so calling the protected
// member through a cast to a subclass would be undefined behaviour.
QStyleOptionProgressBar StyleOption(const QProgressBar* bar) {
    QStyleOptionProgressBar opt;
    opt.initFrom(bar);
    if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.progress = bar->value();
    opt.textAlignment = bar->alignment();
    opt.textVisible = bar->isTextVisible();
    opt.text = bar->text();
    opt.invertedAppearance = bar->invertedAppearance();
    opt.bottomToTop = bar->textDirection() == QProgressBar::BottomToTop;
    return opt;
}
} // namespace

ProgressBarPaintCache::ProgressBarPaintCache(QProgressBar* bar) : QObject(bar), Bar_(bar) {
    bar->installEventFilter(this);
}

int ProgressBarPaintCache::FilledLength(int value) const {
    const qint64 steps = std::max<qint64>(1, qint64(Max_) - Min_);
    const qint64 done = std::clamp<qint64>(qint64(value) - Min_, 0, steps);
    return int(done * ContentsWidth_ / steps);
}

void ProgressBarPaintCache::Prepare(qreal dpr) {
    const qint64 paletteKey = Bar_->palette().cacheKey();
    if (!Empty_.isNull() && Size_ == Bar_->size() && Min_ == Bar_->minimum() && Max_ == Bar_->maximum() &&
        Dpr_ == dpr && Style_ == Bar_->style() && PaletteKey_ == paletteKey)
        return;
    Size_ = Bar_->size();
    Min_ = Bar_->minimum();
    Max_ = Bar_->maximum();
    Dpr_ = dpr;
    Style_ = Bar_->style();
    PaletteKey_ = paletteKey;
    Empty_ = DrawnByStyle(Min_);
    Full_ = DrawnByStyle(Max_);
    const int half = int(Min_ + (qint64(Max_) - Min_) / 2);
    Half_ = DrawnByStyle(half);
    const QStyleOptionProgressBar opt = StyleOption(Bar_);
    ContentsWidth_ = Bar_->style()->subElementRect(QStyle::SE_ProgressBarContents, &opt, Bar_).width();
    HalfEnd_ = FilledLength(half);
    // At a fractional ratio a piece's edge columns fall inside device pixels,
    // where the style's antialiased ends differ from one position to the next.
    Composable_ = dpr == std::floor(dpr) && PiecesMatchTheStyle();
}

QPixmap ProgressBarPaintCache::DrawnByStyle(int progress) const {
    QPixmap pixmap = InstrumentCache::Pixmap(Size_, Dpr_);
    QStyleOptionProgressBar opt = StyleOption(Bar_);
    opt.progress = progress;
    QPainter painter(&pixmap);
    Bar_->style()->drawControl(QStyle::CE_ProgressBar, &opt, &painter, Bar_);
    return pixmap;
}

namespace {
bool Alike(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qRed(p[x]) - qRed(q[x])) > 2 || std::abs(qGreen(p[x]) - qGreen(q[x])) > 2 ||
                std::abs(qBlue(p[x]) - qBlue(q[x])) > 2 || qAlpha(p[x]) != qAlpha(q[x]))
                return false;
    }
    return true;
}
} // namespace

bool ProgressBarPaintCache::PiecesMatchTheStyle() {
    Composable_ = true;
    // Away from the half image's own length, which its pieces always match.
    for (int sevenths : {2, 3, 5}) {
        const int value = int(Min_ + (qint64(Max_) - Min_) * sevenths / 7);
        if (!Composed(value)) continue;
        QPixmap composed = InstrumentCache::Pixmap(Size_, Dpr_);
        {
            QPainter painter(&composed);
            Paint(painter, value);
        }
        const auto format = QImage::Format_ARGB32_Premultiplied;
        if (!Alike(composed.toImage().convertToFormat(format), DrawnByStyle(value).toImage().convertToFormat(format)))
            return false;
    }
    return true;
}

namespace {
// Columns at either end of the fill that differ from its inner columns.
constexpr int Cap = 4;
} // namespace

bool ProgressBarPaintCache::Serves() const {
    // A busy bar (empty range) animates, a vertical or mirrored one or one with
    // text is drawn otherwise; the style draws those itself.
    return InstrumentCache::Enabled && Bar_->minimum() != Bar_->maximum() && !Bar_->isTextVisible() &&
           Bar_->orientation() == Qt::Horizontal && !Bar_->invertedAppearance() &&
           Bar_->layoutDirection() == Qt::LeftToRight;
}

bool ProgressBarPaintCache::Composed(int value) const {
    if (!Composable_ || value <= Min_ || value >= Max_) return false;
    const int end = FilledLength(value);
    // Close to either end the fill meets the groove's rounded border, which
    // the style draws over it; there the style draws the bar itself.
    return end >= 2 * Cap + 1 && HalfEnd_ >= 2 * Cap + 1 && end <= Bar_->width() - 2 * Cap;
}

QRect ProgressBarPaintCache::ChangedArea(int before, int after) {
    if (before == after) return {};
    if (!Serves()) return Bar_->rect();
    Prepare(Bar_->devicePixelRatioF());
    // An empty or a full bar, or one the style draws, may differ anywhere.
    if (!Composed(before) || !Composed(after)) return Bar_->rect();
    // Paint changes only the right end's columns and the fill between the ends.
    const int a = FilledLength(before), b = FilledLength(after);
    return QRect(QPoint(std::min(a, b) - Cap, 0), QPoint(std::max(a, b) + 1, Bar_->height() - 1)) & Bar_->rect();
}

void ProgressBarPaintCache::SetValue(int value) {
    const int before = Bar_->value();
    // With updates off setValue paints nothing; the attribute is cleared
    // directly because setUpdatesEnabled(true) would repaint the whole bar.
    const bool wasOff = Bar_->testAttribute(Qt::WA_UpdatesDisabled);
    Bar_->setAttribute(Qt::WA_UpdatesDisabled, true);
    Bar_->setValue(value);
    Bar_->setAttribute(Qt::WA_UpdatesDisabled, wasOff);
    const QRect changed = ChangedArea(before, Bar_->value());
    TFrameClock::Of(Bar_).Request(Bar_, changed);
}

bool ProgressBarPaintCache::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Bar_ || event->type() != QEvent::Paint || !Serves()) return false;
    QPainter painter(Bar_);
    Prepare(InstrumentCache::DeviceRatio(painter));
    return Paint(painter, Bar_->value());
}

bool ProgressBarPaintCache::Paint(QPainter& painter, int value) {
    if (value <= Min_) {
        painter.drawPixmap(0, 0, Empty_);
        return true;
    }
    if (value >= Max_) {
        painter.drawPixmap(0, 0, Full_);
        return true;
    }
    if (!Composed(value)) return false;
    const int end = FilledLength(value);
    const int halfEnd = HalfEnd_;
    // Straight onto the bar: the pieces do not overlap, so antialiased
    // corners are blended once, as from one composed image.
    const qreal dpr = Half_.devicePixelRatio();
    const qreal h = Bar_->height();
    auto copy = [&](const QPixmap& from, qreal x, qreal width, qreal fromX) {
        painter.drawPixmap(QRectF(x, 0, width, h), from, QRectF(fromX * dpr, 0, width * dpr, h * dpr));
    };
    const qreal w = Bar_->width();
    copy(Empty_, end + 1, w - end - 1, end + 1);
    copy(Half_, 0, Cap, 0);
    // The inner columns are all alike: repeat the half bar's.
    for (qreal x = Cap; x < end - Cap;) {
        const qreal run = std::min<qreal>(end - Cap - x, halfEnd - 2 * Cap);
        copy(Half_, x, run, Cap);
        x += run;
    }
    // The right end: outline and shadow up to and including the end column.
    copy(Half_, end - Cap, Cap + 1, halfEnd - Cap);
    return true;
}
