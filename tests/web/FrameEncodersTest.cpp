#include "FrameAtlas.h"
#include "FrameEncoders.h"

#include <QTest>
#include <gtest/gtest.h>

#include <map>

TEST(FrameEncoders, EncodesEachViewersFrameAndNoneWhoseViewerLeft) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    FrameEncoders encoders;
    std::map<quint64, QByteArray> messages;
    QObject::connect(&encoders, &FrameEncoders::encoded, [&](quint64 viewer, const QByteArray& m) { messages[viewer] = m; });
    std::vector<std::shared_ptr<FrameAtlas>> kept;
    for (quint64 viewer = 1; viewer <= FrameEncoders::MaxEncodes; ++viewer) {
        EXPECT_FALSE(encoders.full());
        auto atlas = std::make_shared<FrameAtlas>(picture, QRect(0, 0, 8 * int(viewer), 8));
        const std::weak_ptr<const FrameAtlas> weak = atlas;
        if (viewer != 2) kept.push_back(atlas);
        atlas.reset(); // viewer 2 has left before its encoder starts
        encoders.encode(viewer, weak, picture.size());
    }
    EXPECT_TRUE(encoders.full());
    EXPECT_FALSE(encoders.idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return encoders.idle(); }, 20000));
    ASSERT_EQ(messages.size(), std::size_t(FrameEncoders::MaxEncodes));
    for (const auto& [viewer, message] : messages) {
        if (viewer == 2) {
            EXPECT_TRUE(message.isEmpty());
            continue;
        }
        EXPECT_EQ(message, FrameAtlas(picture, QRect(0, 0, 8 * int(viewer), 8)).toFrameMessage(picture.size()));
    }
}
