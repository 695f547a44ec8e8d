#pragma once

#include <QByteArray>
#include <QImage>

// PNG of an opaque picture, made for speed: 8-bit RGB, each row with the
// "Sub" filter (a pixel less its left neighbour: flat areas become runs of
// zeros), deflated by libdeflate at its fastest level. Alpha is dropped.
QByteArray encodePng(const QImage& image);
