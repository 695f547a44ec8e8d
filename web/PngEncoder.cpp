#include "PngEncoder.h"

#include <QtEndian>
#include <zlib.h>

namespace {

void appendChunk(QByteArray& png, const char (&type)[5], const QByteArray& data) {
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    const qsizetype typeAt = png.size();
    png.append(type, 4);
    png.append(data);
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(png.constData() + typeAt), uInt(4 + data.size()));
    char crcBytes[4];
    qToBigEndian<quint32>(quint32(crc), crcBytes);
    png.append(crcBytes, 4);
}

} // namespace

QByteArray encodePng(const QImage& source) {
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    if (image.isNull() || width <= 0 || height <= 0) return {};

    // Filtered rows: a filter byte, then red, green, blue of each pixel.
    const qsizetype rowBytes = 1 + qsizetype(3) * width;
    QByteArray rows(rowBytes * height, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(rows.data());
    for (int y = 0; y < height; ++y) {
        const auto* pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        *out++ = 1; // Sub
        uchar red = 0, green = 0, blue = 0;
        for (int x = 0; x < width; ++x) {
            const uchar r = uchar(qRed(pixel[x])), g = uchar(qGreen(pixel[x])), b = uchar(qBlue(pixel[x]));
            *out++ = uchar(r - red);
            *out++ = uchar(g - green);
            *out++ = uchar(b - blue);
            red = r, green = g, blue = b;
        }
    }

    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) return {};
    QByteArray compressed(qsizetype(deflateBound(&stream, uLong(rows.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(rows.data());
    stream.avail_in = uInt(rows.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return {};

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(png.size() + 25 + compressed.size() + 24);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}
