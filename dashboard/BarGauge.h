#pragma once

#include <QCache>
#include <QList>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <memory>

class QStyleOptionProgressBar;

// A horizontal bar that fills from the left, drawn as the style draws a
// progress bar. Unlike QProgressBar, whose setValue paints the whole bar at
// once, a new value is painted with the next frame of the window, and only
// where the fill's end moved.
class BarGauge : public QWidget {
    Q_OBJECT
public:
    explicit BarGauge(QWidget* parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int value() const { return value_; }
    void setRange(int min, int max);
    // Held within minimum..maximum; an unchanged value does nothing.
    void setValue(int value);
    // The columns of the bar that a move from one value to another repaints.
    QRect changedArea(int before, int after) const;

    QSize sizeHint() const override { return {100, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The style's drawing at one device pixel ratio: the bar empty and full,
    // and the columns around the fill's end, which alone differ between
    // values, by the end's place within the ratio's period.
    struct Pictures {
        qreal dpr;
        int period; // logical px that make whole device px; 0 when none is short
        QPixmap empty, full;
        QCache<int, QPixmap> ends{64};
    };
    // What the pictures depend on besides the ratio.
    struct Look {
        const QStyle* style = nullptr;
        QStyle::State state;
        qint64 palette = 0;
        QPalette::ColorGroup group = QPalette::Active;
        QSize size;
        bool operator==(const Look&) const = default;
    };

    void requestRepaint();
    QStyleOptionProgressBar styleOption() const;
    bool isFusion() const;
    void paintComposed(QPainter& painter, const QStyleOptionProgressBar& option, const QRect& area);
    Pictures& picturesAt(qreal dpr, const QStyleOptionProgressBar& option);
    QImage drawn(const QStyleOptionProgressBar& option, qreal dpr) const;

    int minimum_ = 0, maximum_ = 100, value_ = 0;
    Look look_;
    // Least recently used first (see InstrumentCache::MaxRatios).
    QList<std::shared_ptr<Pictures>> pictures_;
};
