/*
 * Checks that KeptPicture, updated box by box, stays equal to a full render of its widget. The
 * test moves the bar of Slant, passes update() the box that holds both positions, and compares the
 * image with wholeAt(). It also follows the version, which tells whether pixels copied earlier
 * still match the picture.
 */
#include "KeptPicture.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(KeptPicture, DeviceRectanglesCoverTheirAreaWithinThePicture) {
    struct Case {
        QRect area;
        double scale;
        QRect expected;
    } const cases[] = {
        {QRect(10, 20, 30, 40), 1, QRect(10, 20, 30, 40)},
        {QRect(10, 20, 30, 40), 2, QRect(20, 40, 60, 80)},
        {QRect(1, 1, 1, 1), 1.5, QRect(1, 1, 2, 2)}, // 1.5..3 takes pixels 1 and 2
        {QRect(470, 310, 100, 100), 1, QRect(470, 310, 10, 10)},
        {QRect(0, 0, 480, 320), 2.6875, QRect(0, 0, 1290, 860)},
        {QRect(), 2, QRect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(KeptPicture::deviceRect(c.area, c.scale), c.expected);
    }
}

// A black widget with a white bar that slants: moving it changes two thin
// strokes inside a large box.
class Slant : public QWidget {
public:
    Slant() { resize(480, 320); }
    // Setting it schedules no repaint, so the test has to pass the changed box to update() itself.
    int x = 100;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawLine(QPointF(x, 20), QPointF(x + 150, 270));
    }
};

QImage wholeAt(QWidget* widget, double scale) {
    QImage image(KeptPicture::deviceSize(scale), QImage::Format_RGB32);
    // Set before rendering so the painter scales to device pixels; without it the widget would
    // fill only 480 by 320 of them.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    widget->render(&image, QPoint(0, 0), QRect(QPoint(0, 0), KeptPicture::LogicalSize), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

TEST(KeptPicture, APictureKeptFrameByFrameEqualsAWholeRenderAndReportsOnlyWhatChanged) {
    // Fractional scales put box edges inside pixels: a left edge at 97 falls on 121.25 at scale
    // 1.25.
    for (double scale : {1.0, 2.0, 3.65625, 1.25, 2.6875, 5.3}) {
        SCOPED_TRACE(scale);
        Slant widget;
        KeptPicture picture(&widget, scale);
        EXPECT_EQ(picture.image(), wholeAt(&widget, scale));
        for (int to : {104, 130, 90, 91}) {
            const QRect box = QRect(std::min(widget.x, to) - 3, 17, std::abs(widget.x - to) + 157, 257);
            widget.x = to;
            // Taken before update(), which must raise it by exactly one when pixels change,
            // however many rectangles it returns.
            const quint64 version = picture.version();
            const QRegion changed = picture.update(box);
            ASSERT_EQ(picture.image(), wholeAt(&widget, scale)) << "to " << to;
            EXPECT_EQ(picture.version(), version + 1);
            // Within the box repainted, and far smaller than it.
            EXPECT_TRUE(QRegion(KeptPicture::deviceRect(box, scale)).contains(changed.boundingRect()));
            // Rectangles of a QRegion do not overlap, so their sum is the changed area. From 130
            // to 90 at scale 2 the box is 394 by 514, or 202516 pixels, and fewer than 101258 may
            // be reported.
            qint64 area = 0;
            for (const QRect& rect : changed) area += qint64(rect.width()) * rect.height();
            const QRect device = KeptPicture::deviceRect(box, scale);
            EXPECT_LT(area, qint64(device.width()) * device.height() / 2) << "to " << to;
        }
        // A repaint that changes no pixel must leave the version alone, or copies that are still
        // right would count as outdated.
        const quint64 version = picture.version();
        EXPECT_TRUE(picture.update(QRect(0, 0, 480, 320)).isEmpty()) << "repainted alike";
        EXPECT_EQ(picture.version(), version) << "pixels cut before are still the picture's";
    }
}

} // namespace
