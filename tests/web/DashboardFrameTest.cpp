#include "DashboardFrame.h"

#include <gtest/gtest.h>

namespace {

using namespace DashboardFrame;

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

TEST(DashboardFrame, PartsJoinNeighboursKeepFarOnesApartAndStayFew) {
    struct Case {
        QRegion changed;
        double scale;
        int parts;
    } const cases[] = {
        {QRegion(0, 0, 100, 50) + QRect(100, 0, 50, 80), 1, 1},   // banded pieces of one shape
        {QRegion(0, 0, 20, 20) + QRect(400, 280, 20, 20), 1, 2},  // far apart
        {QRegion(0, 0, 20, 20) + QRect(400, 280, 20, 20), 4, 2},
        {QRegion(0, 0, 10, 10) + QRect(30, 0, 10, 10), 1, 1},     // close: joined for little
        {QRegion(), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts);
        const QList<QRect> parts = partsOf(c.changed, c.scale);
        EXPECT_EQ(parts.size(), c.parts);
        QRegion covered;
        for (const QRect& part : parts) covered += part;
        for (const QRect& area : c.changed) EXPECT_TRUE(covered.contains(deviceRect(area, c.scale)));
    }
    QRegion scattered;
    for (int i = 0; i < 20; ++i) scattered += QRect(i * 24, (i % 2) * 300, 4, 4);
    EXPECT_LE(partsOf(scattered, 2).size(), maxParts);
}

TEST(DashboardFrame, RequestsAreNextAndAScaleClamped) {
    struct Case {
        const char* message;
        std::optional<double> scale;
    } const cases[] = {
        {"next 1", 1.0}, {"next 2.6875", 2.6875}, {"next 0.1", minScale}, {"next 999", maxScale},
        {"next 0", minScale}, {"next", std::nullopt}, {"next ", std::nullopt}, {"next 1.", std::nullopt},
        {"next -1", std::nullopt}, {"next 1e3", std::nullopt}, {"NEXT 1", std::nullopt}, {"next 1\n", std::nullopt},
        {"next nan", std::nullopt}, {"next 1234", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(requestedScale(QString::fromLatin1(c.message)), c.scale);
    }
}

} // namespace
