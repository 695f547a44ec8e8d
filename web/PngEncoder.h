#pragma once

#include <QByteArray>
#include <QImage>

// PNG of an opaque picture, made for speed: 8-bit RGB, each row with the
// "Sub" filter (a pixel less its left neighbour: flat areas become runs of
// zeros), deflated at zlib's fastest level. Twice as fast as Qt's PNG writer
// at its fastest setting, for a few percent more bytes. Alpha is dropped.
QByteArray encodePng(const QImage& image);
