/*
 * Fills FrameEncoders to its limit, lets the event loop run until it is idle, and checks what each
 * encode reported. Frames are held by shared pointers, and the test drops one to stand for viewers
 * who left. Results arrive through the encoded signal, so they can be counted only after the wait.
 */
#include "FrameAtlas.h"
#include "FrameEncoders.h"
#include "SharedFrames.h"

#include <QTest>
#include <gtest/gtest.h>

#include <vector>

TEST(FrameEncoders, EncodesEachFrameOnceAndNoneWhoseViewersLeft) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    FrameEncoders encoders;
    std::vector<std::shared_ptr<SharedFrame>> encoded;
    QObject::connect(&encoders, &FrameEncoders::encoded, [&](const std::shared_ptr<SharedFrame>& f) { encoded.push_back(f); });
    std::vector<std::shared_ptr<SharedFrame>> kept;
    for (int i = 1; i <= FrameEncoders::MaxEncodes; ++i) {
        EXPECT_FALSE(encoders.full());
        auto frame = std::make_shared<SharedFrame>();
        // Each frame has its own width, 8 for the first and 24 for the third, so a message stored
        // in the wrong frame would differ.
        frame->region = QRect(0, 0, 8 * i, 8);
        frame->pictureSize = picture.size();
        frame->atlas = std::make_shared<const FrameAtlas>(picture, frame->region);
        // Without this copy the last owner here goes at the end of the iteration. The encoder must
        // not keep the frame alive itself, or it would be encoded for nobody.
        if (i != 2) kept.push_back(frame); // the viewers of frame 2 leave before its encoder starts
        encoders.encode(frame);
    }
    EXPECT_TRUE(encoders.full());
    EXPECT_FALSE(encoders.idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return encoders.idle(); }, 20000));
    ASSERT_EQ(encoded.size(), std::size_t(FrameEncoders::MaxEncodes));
    // The dropped frame still gives a signal, with a null pointer, so every encode that was
    // started is accounted for.
    EXPECT_EQ(std::count(encoded.begin(), encoded.end(), nullptr), 1);
    for (const auto& frame : kept) {
        EXPECT_EQ(std::count(encoded.begin(), encoded.end(), frame), 1);
        EXPECT_EQ(frame->message, FrameAtlas(picture, frame->region).toFrameMessage(picture.size()));
        EXPECT_EQ(frame->atlas, nullptr) << "the copy goes once encoded";
    }
}
