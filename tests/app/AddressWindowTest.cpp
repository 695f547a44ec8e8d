/*
 * Grabs the address window as an image and measures the code in it by colour alone, so the checks
 * need nothing of the layout. A second test moves the window beside rectangles that play the
 * dashboard and checks where it lands. Both build the window from the same two URLs and the code
 * of the first.
 */
#include "AddressWindow.h"

#include "QrCode.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

const QList<QUrl> urls = {QUrl(QStringLiteral("http://192.168.1.20:8480/")), QUrl(QStringLiteral("http://127.0.0.1:8480/"))};

// The code with its quiet zone is the window's only pure white.
QRect whiteArea(const QImage& image) {
    // Starts null: uniting a null rectangle with a pixel gives that pixel, so the result is the
    // bounding box of the white ones, or width 0 without any.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255)) area |= QRect(x, y, 1, 1);
    return area;
}

TEST(AddressWindow, ShowsEveryAddressAndTheFirstOnesCodeAtReadableSize) {
    const QrCode code = QrCode::encode(urls.first().toString());
    AddressWindow window(urls, code);
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) texts.append(label->text());
    for (const QUrl& url : urls) EXPECT_TRUE(texts.join(u'\n').contains(url.toString())) << url.toString().toStdString();

    const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = whiteArea(picture);
    ASSERT_EQ(area.width(), area.height());
    EXPECT_GE(area.width(), AddressWindow::MinimumCodeSide);
    // Every module where it belongs, read at its centre.
    const int modules = code.size() + 8;
    // Only whole pixels per module keep the centres read below from drifting. The 8 is a quiet
    // zone of 4 modules on each side: a code of 25 modules makes 33, and an area 198 wide gives a
    // pitch of 6.
    ASSERT_EQ(area.width() % modules, 0);
    const int pitch = area.width() / modules;
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            const QRgb centre = picture.pixel(area.left() + x * pitch + pitch / 2, area.top() + y * pitch + pitch / 2);
            // The shift by 4 puts the quiet zone at negative coordinates or past the code's size,
            // where isDark must answer false.
            ASSERT_EQ(centre, code.isDark(x - 4, y - 4) ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << "," << y;
        }
}

TEST(AddressWindow, StandsBesideTheDashboardWhereTheScreenHasRoom) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    AddressWindow window(urls, QrCode::encode(urls.first().toString()));
    const QSize size = window.sizeHint();
    // With a 1920 wide screen and a 400 wide window the dashboard is 1460 wide; set 10 from one
    // edge, it leaves 450 on its other side.
    const int dashboardWidth = screen.width() - size.width() - 60;
    ASSERT_GT(dashboardWidth, 0) << "the screen is too small for the test";
    const QRect atLeft(screen.topLeft() + QPoint(10, 10), QSize(dashboardWidth, 100));
    const QRect atRight(screen.topRight() + QPoint(-10 - dashboardWidth, 10), QSize(dashboardWidth, 100));

    window.placeBeside(atLeft);
    QRect placed(window.pos(), size);
    EXPECT_GT(placed.left(), atLeft.right());
    EXPECT_TRUE(screen.contains(placed));
    EXPECT_EQ(placed.top(), atLeft.top());

    window.placeBeside(atRight);
    placed = QRect(window.pos(), size);
    EXPECT_LT(placed.right(), atRight.left());
    EXPECT_TRUE(screen.contains(placed));

    // No room on either side: where it was, for the window manager to place.
    const QPoint before = window.pos();
    window.placeBeside(screen);
    EXPECT_EQ(window.pos(), before);
}

} // namespace
