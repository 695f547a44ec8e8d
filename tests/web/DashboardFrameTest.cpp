/*
 * Checks the steps that turn a 480 by 320 widget into something viewers can be sent. A kept
 * Picture repaints only a given box and returns the region whose pixels changed, cut() copies a
 * region's rectangles into one atlas, and simplified() limits how many rectangles a region has.
 * readViewerRequest() covers the other direction, from a viewer's text message to a scale. The
 * tests share no state, and wholeAt(), a full render of the same widget, is the reference for the
 * kept picture.
 */
#include "DashboardFrame.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace DashboardFrame;

// An edge that falls inside a pixel takes in that pixel, so nothing of the area is lost. The
// result is then cut to the picture: at scale 1, 100 by 100 at (470, 310) keeps only 10 by 10.
TEST(DashboardFrame, DeviceRectanglesCoverTheirAreaWithinThePicture) {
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
        EXPECT_EQ(deviceRect(c.area, c.scale), c.expected);
    }
}

// A black widget with a white bar that slants: moving it changes two thin
// strokes inside a large box.
class Slant : public QWidget {
public:
    Slant() { resize(480, 320); }
    int x = 100;

protected:
    // Paints everything whatever the event asks for, so a partial repaint is limited by the caller
    // alone. Antialiasing makes the bar's edge shades depend on where each pixel falls, which
    // shows up a box repainted at a slightly wrong offset.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawLine(QPointF(x, 20), QPointF(x + 150, 270));
    }
};

QImage wholeAt(QWidget* widget, double scale) {
    QImage image(deviceSize(scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    widget->render(&image, QPoint(0, 0), QRect(QPoint(0, 0), logicalSize), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

TEST(DashboardFrame, APictureKeptFrameByFrameEqualsAWholeRenderAndReportsOnlyWhatChanged) {
    for (double scale : {1.0, 2.0, 3.65625, 1.25, 2.6875, 5.3}) {
        SCOPED_TRACE(scale);
        Slant widget;
        Picture picture(&widget, scale);
        EXPECT_EQ(picture.image(), wholeAt(&widget, scale));
        for (int to : {104, 130, 90, 91}) {
            // Has to be computed before x moves, as it spans the old bar and the new one. From 100
            // to 104 it starts at 97 and is 161 wide, ending at 258, which leaves room for the pen
            // around the end point at 254.
            const QRect box = QRect(std::min(widget.x, to) - 3, 17, std::abs(widget.x - to) + 157, 257);
            widget.x = to;
            const QRegion changed = picture.update(box);
            ASSERT_EQ(picture.image(), wholeAt(&widget, scale)) << "to " << to;
            // Within the box repainted, and far smaller than it.
            EXPECT_TRUE(QRegion(deviceRect(box, scale)).contains(changed.boundingRect()));
            qint64 area = 0;
            for (const QRect& rect : changed) area += qint64(rect.width()) * rect.height();
            const QRect device = deviceRect(box, scale);
            EXPECT_LT(area, qint64(device.width()) * device.height() / 2) << "to " << to;
        }
        // Nothing moved, so the whole widget repaints to the same pixels. The result must come
        // from comparing pixels, not from the box passed in.
        EXPECT_TRUE(picture.update(QRect(0, 0, 480, 320)).isEmpty()) << "repainted alike";
    }
}

TEST(DashboardFrame, PatchesCarryTheirRectanglesPixelsInOneAtlas) {
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    QRegion region;
    for (int i = 0; i < 40; ++i) region += QRect((i * 53) % 280, (i * 31) % 190, 1 + i % 17, 1 + (i * 7) % 23);
    region += QRect(290, 190, 50, 50); // past the picture
    const Patches patches = cut(picture, region);
    // Fatal on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(patches.rects.size(), patches.places.size());
    QRegion covered, placed;
    for (qsizetype i = 0; i < patches.rects.size(); ++i) {
        const QRect& rect = patches.rects[i];
        const QRect place(patches.places[i], rect.size());
        EXPECT_TRUE(patches.atlas.rect().contains(place));
        // Tested before this place is added to placed, or each place would overlap itself.
        EXPECT_FALSE(placed.intersects(place)) << "overlapping places";
        EXPECT_EQ(patches.atlas.copy(place), picture.copy(rect));
        covered += rect;
        placed += place;
    }
    EXPECT_EQ(covered, region & picture.rect());
    qint64 area = 0;
    for (const QRect& rect : covered) area += qint64(rect.width()) * rect.height();
    EXPECT_LE(qint64(patches.atlas.width()) * patches.atlas.height(), 3 * area) << "an atlas mostly of gaps";
    EXPECT_TRUE(cut(picture, QRegion()).rects.isEmpty());
}

TEST(DashboardFrame, ARegionOfManyRectanglesIsSimplifiedToAFewThatCoverIt) {
    QRegion many;
    for (int i = 0; i < 2000; ++i) many += QRect((i * 97) % 1700, (i * 61) % 1100, 3, 3);
    const QRegion simple = simplified(many);
    EXPECT_LE(simple.rectCount(), maxRects);
    // Simplifying may add pixels but must not lose one: the intersection equals many only if
    // simple contains all of it. A region already within the limit, like the two rectangles below,
    // comes back unchanged.
    EXPECT_EQ(simple.intersected(many), many);
    const QRegion few = QRegion(0, 0, 10, 10) + QRect(50, 50, 5, 5);
    EXPECT_EQ(simplified(few), few);
}

TEST(DashboardFrame, RequestsAreNextOrScaleWithAScaleClampedToTheGrid) {
    struct Case {
        const char* message;
        // No value means the message must be refused. Accepted scales land on a grid that fits
        // steps of a sixteenth: 2.70 is 43.2 sixteenths and becomes 43, or 2.6875, while 2.72 is
        // 43.52 and becomes 44, or 2.75. Out of range numbers are clamped, but malformed ones,
        // such as four digits before the point or ten after it, are refused.
        std::optional<double> scale;
        bool grantsFrame = true;
    } const cases[] = {
        {"next 1", 1.0}, {"next 2.6875", 2.6875}, {"next 0.1", minScale}, {"next 999", maxScale},
        {"next 0", minScale}, {"next 5.999999999", 6.0}, {"next 2.70", 2.6875}, {"next 2.72", 2.75},
        {"scale 3.5", 3.5, false}, {"scale 1.000001", 1.0, false},
        {"next", std::nullopt}, {"next ", std::nullopt}, {"next 1.", std::nullopt}, {"next .5", std::nullopt},
        {"next -1", std::nullopt}, {"next 1e3", std::nullopt}, {"NEXT 1", std::nullopt}, {"next 1\n", std::nullopt},
        {"next nan", std::nullopt}, {"next 1234", std::nullopt}, {"", std::nullopt}, {"next 1.2.3", std::nullopt},
        {"next 1.0123456789", std::nullopt}, {"scale", std::nullopt}, {"scales 1", std::nullopt}, {"next  1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto request = readViewerRequest(QString::fromLatin1(c.message));
        ASSERT_EQ(request.has_value(), c.scale.has_value());
        if (!request) continue;
        EXPECT_EQ(request->scale, *c.scale);
        EXPECT_EQ(request->grantsFrame, c.grantsFrame);
    }
}

} // namespace
