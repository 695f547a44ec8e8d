#pragma once

#include <QObject>
#include <QPalette>
#include <QPixmap>

class QPainter;
class QProgressBar;
class QStyle;

// Paints a QProgressBar from images that its own style drew once: empty,
// full, and half filled. A partly filled bar is the empty one with the half
// one's left end, its fill columns repeated and its right end moved to the
// filled length. The style's bar (gradients, rounded outlines) costs more to
// draw than all the other instruments together. A style whose fill is not
// alike column by column (chunks, say) fails a check against its own drawing
// when the images are made, and then draws partly filled bars itself. The bar
// stays a plain QProgressBar; this only replaces how its paint events are
// served.
class ProgressBarPaintCache : public QObject {
public:
    explicit ProgressBarPaintCache(QProgressBar* bar);

    // Moves the bar to value, repainting at the next frame and only the
    // columns that change. QProgressBar::setValue repaints the whole bar, at once.
    void SetValue(int value);
    // The columns of the bar that differ between the two positions.
    QRect ChangedArea(int before, int after);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Draws the images at ratio dpr, unless they are up to date.
    void Prepare(qreal dpr);
    // Whether pieces of the images match the style's own drawing of the bar.
    bool PiecesMatchTheStyle();
    QPixmap DrawnByStyle(int progress) const;
    // The style's filled length for value, in pixels, as of the last Prepare.
    int FilledLength(int value) const;
    // Whether Paint puts value together from pieces of the half-filled image;
    // the empty and full images serve the ends, the style draws the rest.
    bool Composed(int value) const;
    // Whether the images serve this bar's settings at all.
    bool Serves() const;
    // Paints the bar at value from the images; false where the style must draw it.
    bool Paint(QPainter& painter, int value);

    QProgressBar* Bar_;
    QPixmap Empty_, Full_, Half_;
    // Measured when the images are drawn, not on every paint.
    int ContentsWidth_ = 0;
    int HalfEnd_ = 0;
    // Whole ratio and pieces that match the style: positions may be composed.
    bool Composable_ = false;
    // What the images were drawn for.
    QSize Size_;
    int Min_ = 0, Max_ = 0;
    qreal Dpr_ = 0;
    const QStyle* Style_ = nullptr;
    qint64 PaletteKey_ = 0;
};
