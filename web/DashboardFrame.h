#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QStringView>

#include <optional>

class QWidget;

// A viewer's picture of the dashboard: the dashboard's top-left 480x320
// device-independent pixels drawn at the viewer's scale, and the messages
// that carry the pixels of it that changed.
namespace DashboardFrame {

constexpr QSize logicalSize{480, 320};
// Qt's painting is exact from a device pixel ratio of 1 up; a smaller
// viewport shows the 480x320 picture shrunk by the browser.
constexpr double minScale = 1.0;
constexpr double maxScale = 6.0;
// Rectangles a viewer's pending change keeps at most; more are merged.
constexpr int maxRects = 256;

double clampScale(double scale);
// The whole picture at scale, in device pixels.
QSize deviceSize(double scale);
// The device pixels that cover area (device-independent), within the picture.
QRect deviceRect(const QRect& area, double scale);

// Scales are kept on a grid of this step: a browser window dragged wider
// asks for a new scale at every pixel, and each scale kept is a picture and
// a set of the instruments' pixmaps. A picture is at most half a step off
// the viewer's box, which the page stretches it to: 3% at scale 1, 1% at 3.
constexpr double scaleStep = 1.0 / 16;
// scale clamped and on the grid.
double gridScale(double scale);

// What a viewer sends: "next SCALE" when it can take one more frame,
// "scale SCALE" when only the scale it wants changed (SCALE device pixels
// per dashboard pixel, put on the grid).
struct ViewerRequest {
    bool grantsFrame = false;
    double scale = minScale;
};
// The request, or nothing when the message is anything else. No allocation:
// it runs on the GUI thread for each message.
std::optional<ViewerRequest> readViewerRequest(QStringView message);

// The dashboard drawn at one scale, kept up to date with the areas each
// frame of the window repaints. The widget's own rendering (QWidget::render)
// at that device pixel ratio, so it shows what the window shows.
class Picture {
public:
    // Draws the whole picture.
    Picture(QWidget* dashboard, double scale);

    double scale() const { return scale_; }
    const QImage& image() const { return image_; }

    // Draws area (device-independent) again from the widget's values now,
    // and returns the device pixels that differ from before, in rectangles
    // that hug them: a needle that moved is two thin strokes, not the box
    // around them.
    QRegion update(const QRegion& area);

private:
    // Compared in tiles of this many rows by columns.
    static constexpr int bandRows = 16, tileColumns = 32;
    // The changes within band (device pixels, one band of rows) taken from
    // scratch_ into image_.
    QRegion takeBand(const QRect& band);

    QPointer<QWidget> dashboard_;
    double scale_;
    QImage image_;
    // Drawn into first, then compared with image_: pixels a render touches
    // outside its area, where device and logical pixels straddle, stay here.
    QImage scratch_;
};

// The same region in at most maxRects rectangles, covering it.
QRegion simplified(const QRegion& region);

// Rectangles of a picture (Format_RGB32) packed into one image, so a frame is one PNG to
// encode and one to decode whatever its number of rectangles.
struct Patches {
    QList<QRect> rects;   // in the picture
    QList<QPoint> places; // each one's top-left in atlas
    QImage atlas;
};
Patches cut(const QImage& picture, const QRegion& region);

// A frame message, numbers big-endian 32-bit: the whole picture's width and
// height, the number of rectangles, each one's x, y, width, height and its
// top-left x, y in the atlas; then the atlas's byte count and PNG.
QByteArray encodeMessage(const QSize& pictureSize, const Patches& patches);

} // namespace DashboardFrame
