/*
 * Pins down when a cut frame may be handed to another viewer: the same picture object, the same
 * region, and no pixel changed since the cut. SharedFrames keeps frames for lookup only while they
 * are current, so the tests watch ownership through use counts and weak pointers as well as
 * comparing encoded messages.
 */
#include "FrameAtlas.h"
#include "KeptPicture.h"
#include "SharedFrames.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A dashboard whose left half is drawn in a colour that can change.
class Colour : public QWidget {
public:
    Colour() { resize(480, 320); }
    // Read at paint time: a new value reaches a KeptPicture only through its update().
    QColor colour = Qt::red;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.fillRect(0, 0, 240, 320, colour);
    }
};

// In device pixels. At scale 1.25 the 480x320 widget becomes 600x400 and its coloured half 300
// wide, so Left lies wholly in the colour and Right wholly in the black.
const QRegion Left(QRect(0, 0, 300, 200)), Right(QRect(300, 0, 300, 200));

TEST(SharedFrames, AViewerOwedTheSamePixelsOfAPictureAsItIsNowGetsTheFrameCut) {
    Colour dashboard;
    auto picture = std::make_shared<KeptPicture>(&dashboard, 1.25);
    // Same widget, same scale and equal pixels, yet a different object: lookup goes by the
    // picture, not by what it shows.
    auto twin = std::make_shared<KeptPicture>(&dashboard, 1.25);
    SharedFrames frames;
    const auto left = frames.cut(picture, Left);
    EXPECT_EQ(left->pictureSize, QSize(600, 400));
    EXPECT_EQ(left->atlas->toFrameMessage(left->pictureSize), FrameAtlas(picture->image(), Left).toFrameMessage(QSize(600, 400)));
    EXPECT_EQ(frames.find(picture, Left), left);
    EXPECT_EQ(frames.find(picture, Right), nullptr) << "other pixels";
    EXPECT_EQ(frames.find(twin, Left), nullptr) << "another picture";

    // A repaint that changes nothing leaves the frame the picture's.
    picture->update(QRect(0, 0, 480, 320));
    EXPECT_EQ(frames.find(picture, Left), left);
    // Once the picture changes, a viewer is owed its new pixels, though the
    // region is the same; the frame lives on with whoever holds it.
    dashboard.colour = Qt::green;
    // The call is needed for its effect too: it repaints the picture, and the region it returns
    // tells that pixels changed.
    ASSERT_FALSE(picture->update(QRect(0, 0, 480, 320)).isEmpty());
    EXPECT_EQ(frames.find(picture, Left), nullptr);
    frames.prune();
    // The test's own pointer is the last one, so prune() has let go of the outdated frame.
    EXPECT_EQ(left.use_count(), 1);
    const auto next = frames.cut(picture, Left);
    EXPECT_EQ(next->atlas->toFrameMessage(next->pictureSize), FrameAtlas(picture->image(), Left).toFrameMessage(QSize(600, 400)));
    EXPECT_NE(next->atlas->toFrameMessage(next->pictureSize), left->atlas->toFrameMessage(left->pictureSize));
}

TEST(SharedFrames, FramesGoWithTheirPictureAndPastTheLimitOldestFirst) {
    Colour dashboard;
    auto picture = std::make_shared<KeptPicture>(&dashboard, 1);
    SharedFrames frames;
    // Weak, or the test itself would keep the frame alive.
    std::weak_ptr<SharedFrame> gone = frames.cut(picture, Left);
    picture.reset();
    frames.prune();
    EXPECT_TRUE(gone.expired());

    picture = std::make_shared<KeptPicture>(&dashboard, 1);
    std::vector<std::weak_ptr<SharedFrame>> cut;
    // One cut more than the limit, each of its own width so that none can be found in place of
    // another; the first must make room.
    for (int i = 0; i <= SharedFrames::MaxFrames; ++i) cut.push_back(frames.cut(picture, QRect(0, 0, 10 + i, 10)));
    EXPECT_TRUE(cut.front().expired());
    EXPECT_EQ(frames.find(picture, QRect(0, 0, 10, 10)), nullptr);
    for (int i = 1; i <= SharedFrames::MaxFrames; ++i) EXPECT_EQ(frames.find(picture, QRect(0, 0, 10 + i, 10)), cut[i].lock());
}

} // namespace
