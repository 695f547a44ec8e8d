#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QStyleFactory>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BarGauge.h"

namespace {

// The bar keeps the style's drawing per device pixel ratio in pieces: what
// it paints from them must be the style's drawing of the value, pixel for
// pixel, at every ratio, also where only the columns around a moved end are
// painted again over the window's background.
class BarPieces : public ::testing::TestWithParam<qreal> {
protected:
    BarPieces() : style(QStyleFactory::create("Fusion")) {
        bar.setStyle(style.get());
        bar.setGeometry(0, 0, 481, 17);
        bar.setRange(0, 8000);
        reference.setStyle(style.get());
        reference.setGeometry(bar.geometry());
        reference.setRange(0, 8000);
        reference.setTextVisible(false);
    }

    static QImage blank(qreal dpr, const QColor& background = Qt::magenta) {
        QImage image((QSizeF(481, 17) * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(background);
        return image;
    }

    // A progress bar in the style's look, painted as a widget is.
    QImage drawnByStyle(qreal dpr, const QColor& background = Qt::magenta) {
        reference.setValue(bar.value());
        QImage image = blank(dpr, background);
        reference.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    // Where the style's drawing of the value lets the background through:
    // anti-aliased edges.
    std::vector<bool> translucent(qreal dpr) {
        const QImage alone = drawnByStyle(dpr, Qt::transparent);
        const QImage black = drawnByStyle(dpr, Qt::black), white = drawnByStyle(dpr, Qt::white);
        std::vector<bool> mask;
        for (int y = 0; y < alone.height(); ++y)
            for (int x = 0; x < alone.width(); ++x)
                mask.push_back(qAlpha(alone.pixel(x, y)) != 255 || black.pixel(x, y) != white.pixel(x, y));
        return mask;
    }

    // "" when one equals other, but by up to 2 per channel at translucent
    // pixels: the bar lays pieces drawn on nothing over the background at
    // once, the style its strokes one by one, and 8-bit blending rounds the
    // two ways differently.
    static std::string differences(const QImage& one, const QImage& other, const std::vector<bool>& translucent) {
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) {
                const QRgb a = one.pixel(x, y), b = other.pixel(x, y);
                const int allowed = translucent[std::size_t(y * one.width() + x)] ? 2 : 0;
                if (std::abs(qRed(a) - qRed(b)) > allowed || std::abs(qGreen(a) - qGreen(b)) > allowed ||
                    std::abs(qBlue(a) - qBlue(b)) > allowed)
                    return "first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                           QString::number(a, 16).toStdString() + " for " + QString::number(b, 16).toStdString();
            }
        return "";
    }

    std::unique_ptr<QStyle> style;
    BarGauge bar;
    QProgressBar reference;
};

TEST_P(BarPieces, PaintAsTheStyleDrawsEveryValue) {
    const qreal dpr = GetParam();
    // The ends: none, under a pixel, at the bar's rounded ends, mid-bar on
    // either side of a device pixel's edge (at 3.65625, 2032 and 2048 end at
    // 122 and 123 logical px), full.
    const int values[] = {0, 1, 16, 17, 50, 100, 183, 2032, 2048, 2500, 4000, 4016, 6123, 7920, 7983, 7999, 8000, 4000};
    const auto render = [this](QImage& image, const QRect& area) {
        bar.render(&image, area.topLeft(), QRegion(area), QWidget::DrawChildren); // a window's background is not the bar's
    };
    bar.setValue(0);
    QImage shown = blank(dpr);
    render(shown, bar.rect());
    int before = 0;
    for (int value : values) {
        bar.setValue(value);
        QImage whole = blank(dpr);
        render(whole, bar.rect());
        const std::vector<bool> edges = translucent(dpr);
        EXPECT_EQ(differences(whole, drawnByStyle(dpr), edges), "") << "ratio " << dpr << ", value " << value;

        // As the window repaints a move: its background, then the bar.
        const QRect moved = bar.changedArea(before, value);
        QPainter(&shown).fillRect(moved, Qt::magenta);
        render(shown, moved);
        EXPECT_EQ(differences(shown, whole, std::vector<bool>(edges.size())), "") << "ratio " << dpr << ", from " << before << " to " << value;
        before = value;
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, BarPieces, ::testing::Values(1.0, 1.25, 2.0, 3.0, 3.625, 3.65625, 1.1));

} // namespace
