#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QStringView>

#include <optional>

class QWidget;

// One viewer's picture of the dashboard: the dashboard's top-left 480x320
// device-independent pixels drawn at the viewer's scale, and the messages
// that carry the changed parts of it.
namespace DashboardFrame {

constexpr QSize logicalSize{480, 320};
constexpr double minScale = 0.5;
constexpr double maxScale = 6.0;
// Rectangles in one frame at most; more are joined.
constexpr int maxParts = 8;

double clampScale(double scale);
// The whole picture at scale, in device pixels.
QSize deviceSize(double scale);
// The device pixels that cover area (device-independent), within the picture.
QRect deviceRect(const QRect& area, double scale);

// The device rectangles that carry changed (device-independent) at scale:
// the region's rectangles, those close together joined, as a VNC server
// joins them: each part costs a PNG and a decode, pixels outside the region
// cost encoding. At most maxParts.
QList<QRect> partsOf(const QRegion& changed, double scale);

// A viewer's request "next SCALE" (it has drawn its last frame and wants the
// next at SCALE device pixels per dashboard pixel): the scale, clamped; or
// nothing when the message is anything else.
std::optional<double> requestedScale(QStringView message);

// Draws device rectangles parts of the picture at scale: the widget's own
// rendering (QWidget::render) at that device pixel ratio, from the values it
// has now, as its next paint on screen would show them. Each image has its
// rectangle's size and a ratio of 1.
QList<QImage> render(QWidget* dashboard, const QList<QRect>& parts, double scale);

// A frame message, numbers big-endian 32-bit: the whole picture's width and
// height, the number of parts, then each part's x, y, byte count and PNG.
QByteArray encodeMessage(const QSize& pictureSize, const QList<QRect>& parts, const QList<QImage>& images);

} // namespace DashboardFrame
