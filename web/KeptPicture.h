#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>

class QWidget;

// The dashboard drawn at one scale: its top-left 480x320 device-independent
// pixels, kept up to date with the areas each frame of the window repaints.
// The widget's own rendering (QWidget::render) at that device pixel ratio, so
// it shows what the window shows.
class KeptPicture {
public:
    static constexpr QSize LogicalSize{480, 320};
    // The whole picture at scale, in device pixels.
    static QSize deviceSize(double scale);
    // The device pixels that cover area (device-independent), within the picture.
    static QRect deviceRect(const QRect& area, double scale);

    // Draws the whole picture.
    KeptPicture(QWidget* dashboard, double scale);
    // The instruments' caches at its scale go with the last picture there.
    ~KeptPicture();
    KeptPicture(const KeptPicture&) = delete;
    KeptPicture& operator=(const KeptPicture&) = delete;

    double scale() const { return scale_; }
    const QImage& image() const { return image_; }
    // Counts the updates that changed a pixel: pixels cut at one version
    // are the picture's pixels as long as it lasts.
    quint64 version() const { return version_; }

    // Draws area (device-independent) again from the widget's values now,
    // and returns the device pixels that differ from before, in rectangles
    // that hug them: a needle that moved is two thin strokes, not the box
    // around them.
    QRegion update(const QRegion& area);

private:
    // Compared in tiles of this many rows by columns.
    static constexpr int BandRows = 16, TileColumns = 32;
    // The changes within band (device pixels, one band of rows) taken from
    // scratch_ into image_.
    QRegion takeBand(const QRect& band);

    QPointer<QWidget> dashboard_;
    double scale_;
    quint64 version_ = 0;
    QImage image_;
    // Drawn into first, then compared with image_: pixels a render touches
    // outside its area, where device and logical pixels straddle, stay here.
    QImage scratch_;
};
