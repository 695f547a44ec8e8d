#pragma once

// Reading instruments back from pictures of them: pixels of a dial, lit
// segments of a cell, and where two pictures differ.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "NeedleGauge.h"
#include "SegmentCellPainter.h"

// Pixel of the window image at radius (fraction of R) and angle of a gauge's dial.
inline QColor dialPixel(const QImage& image, const NeedleGauge* g, double radius, double degrees) {
    const double rad = degrees * M_PI / 180;
    const QPointF p = QPointF(g->pos()) + g->dialCenter() +
                      QPointF(std::cos(rad), std::sin(rad)) * radius * g->innerRadius();
    return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}
inline bool isNeedle(const QColor& c) { return c.red() > 200 && c.green() > 30 && c.green() < 110 && c.blue() < 60; }

// "" when two images of the same size agree to within 8 per channel, else
// how many pixels differ and the first of them.
inline std::string differences(const QImage& one, const QImage& other) {
    int differing = 0;
    QPoint first;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QColor a = one.pixelColor(x, y), b = other.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 8 || std::abs(a.green() - b.green()) > 8 ||
                std::abs(a.blue() - b.blue()) > 8) {
                if (!differing) first = {x, y};
                ++differing;
            }
        }
    if (!differing) return "";
    return std::to_string(differing) + " pixels, first at " + std::to_string(first.x()) + "," +
           std::to_string(first.y());
}

// Lit segments of one cell in the image, as names "abc…", with "." for the point.
template <class Widget>
inline std::string litSegments(const QImage& image, const Widget* w, const QRect& cell) {
    const auto layout = SegmentCellPainter::layout(cell.size(), w->segments());
    std::string lit;
    auto litAt = [&](QPointF centre) {
        const QPointF p = QPointF(w->pos() + cell.topLeft()) + centre;
        const QColor c = image.pixelColor(int(p.x()), int(p.y()));
        EXPECT_TRUE(c.green() > 150 || (c.green() > 0x20 && c.green() < 0x50 && c.red() < 0x10))
            << "neither lit nor unlit: " << c.name().toStdString();
        return c.green() > 150;
    };
    for (int i = 0; i < 7; ++i) {
        const QPolygonF poly = SegmentCellPainter::segmentPolygon(i, layout.digitArea, layout.halfWidth, layout.gap);
        if (litAt(poly.boundingRect().center())) lit += char('a' + i);
    }
    if (litAt(layout.decimalPoint.center())) lit += '.';
    return lit;
}
