#pragma once

#include <QByteArray>
#include <QImage>

// PNG of an opaque picture, made for speed: 8-bit RGB, rows unfiltered,
// deflated by libdeflate at its fastest level. Alpha is dropped.
QByteArray encodePng(const QImage& image);
