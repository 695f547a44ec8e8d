#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringView>

#include <optional>

class QWidget;

// One viewer's picture of the dashboard: the dashboard's top-left 480x320
// device-independent pixels drawn at the viewer's scale, and the messages
// that carry a changed part of it.
namespace DashboardFrame {

constexpr QSize logicalSize{480, 320};
constexpr double minScale = 0.5;
constexpr double maxScale = 6.0;

double clampScale(double scale);
// The whole picture at scale, in device pixels.
QSize deviceSize(double scale);
// The device pixels that cover area (device-independent), within the picture.
QRect deviceRect(const QRect& area, double scale);

// A viewer's request "next SCALE" (it has drawn its last frame and wants the
// next at SCALE device pixels per dashboard pixel): the scale, clamped; or
// nothing when the message is anything else.
std::optional<double> requestedScale(QStringView message);

// Draws device rectangle rect of the picture at scale: the widget's own
// rendering (QWidget::render) at that device pixel ratio, from the values it
// has now, as its next paint on screen would show them. The image returned
// has the rectangle's size and a ratio of 1.
QImage render(QWidget* dashboard, const QRect& rect, double scale);

// A frame message: the whole picture's size and the part's position (four
// big-endian 32-bit numbers: width, height, x, y), then the part as PNG.
QByteArray encodeMessage(const QSize& pictureSize, const QPoint& position, const QImage& part);

} // namespace DashboardFrame
