#include "PngEncoder.h"

#include <QtEndian>
#include <libdeflate.h>

#include <memory>

namespace {

// At libdeflate's level 1 a phone-sized frame's PNG takes about 70% of
// the time it took with zlib's fastest level, and is a tenth smaller;
// level 2 is no faster, level 6 takes half as long again for 7% fewer bytes.
constexpr int DeflateLevel = 1;

void appendChunk(QByteArray& png, const char (&type)[5], const char* data, qsizetype size) {
    char length[4];
    qToBigEndian<quint32>(quint32(size), length);
    png.append(length, 4);
    const qsizetype typeAt = png.size();
    png.append(type, 4);
    png.append(data, size);
    const quint32 crc = libdeflate_crc32(0, png.constData() + typeAt, std::size_t(4 + size));
    char crcBytes[4];
    qToBigEndian<quint32>(crc, crcBytes);
    png.append(crcBytes, 4);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Made once per encoding thread: a compressor holds its tables and is not
// to be shared between threads.
libdeflate_compressor* compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> made(
        libdeflate_alloc_compressor(DeflateLevel));
    return made.get();
}

} // namespace

QByteArray encodePng(const QImage& source) {
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    if (image.isNull() || width <= 0 || height <= 0) return {};
    libdeflate_compressor* deflater = compressor();
    if (!deflater) return {};

    // Rows unfiltered: a filter byte of 0, then red, green, blue of each
    // pixel. On the dashboard's frames (flat faces, a few colours, black
    // between the atlas's rectangles) deflate takes them about 30% faster
    // than Sub-filtered rows and makes a few percent fewer bytes.
    const qsizetype rowBytes = 1 + qsizetype(3) * width;
    QByteArray rows(rowBytes * height, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(rows.data());
    for (int y = 0; y < height; ++y) {
        const auto* pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        *out++ = 0;
        for (int x = 0; x < width; ++x) {
            *out++ = uchar(qRed(pixel[x]));
            *out++ = uchar(qGreen(pixel[x]));
            *out++ = uchar(qBlue(pixel[x]));
        }
    }

    QByteArray compressed(qsizetype(libdeflate_zlib_compress_bound(deflater, std::size_t(rows.size()))),
                          Qt::Uninitialized);
    const std::size_t size = libdeflate_zlib_compress(deflater, rows.constData(), std::size_t(rows.size()),
                                                      compressed.data(), std::size_t(compressed.size()));
    if (size == 0) return {};

    char header[13] = {};
    qToBigEndian<quint32>(quint32(width), header);
    qToBigEndian<quint32>(quint32(height), header + 4);
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(png.size() + 25 + qsizetype(size) + 12 + 12);
    appendChunk(png, "IHDR", header, sizeof header);
    appendChunk(png, "IDAT", compressed.constData(), qsizetype(size));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}
