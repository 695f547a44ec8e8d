/*
 * Holds two encoders to what a reader of their output would see. PNG bytes are decoded again with
 * Qt and compared with the source image; the terminal QR text is stripped of its escape codes and
 * measured as a grid of characters. Both give an empty result when there is nothing they can
 * encode.
 */
#include "PngEncoder.h"
#include "QrCode.h"
#include "TerminalQrCode.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

TEST(PngEncoder, DecodesToTheSamePixels) {
    for (const QSize size : {QSize(1, 1), QSize(3, 2), QSize(257, 5), QSize(480, 320)}) {
        SCOPED_TRACE(size.width());
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, (x ^ y) & 255));
        const QByteArray png = encodePng(image);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        // The decoder picks its own image format, so both sides must be RGB32 before they compare.
        EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), image);
    }
    EXPECT_TRUE(encodePng(QImage()).isEmpty());
}

TEST(TerminalQrCode, SquareOfHalfBlocksWithAQuietZone) {
    const QString url = QStringLiteral("http://192.168.1.20:8080/");
    for (bool ansi : {false, true}) {
        SCOPED_TRACE(ansi);
        const QStringList lines = terminalQrCode(QrCode::encode(url), ansi).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        QStringList modules;
        for (QString line : lines) {
            if (ansi) {
                EXPECT_TRUE(line.startsWith(u"\x1b[") && line.endsWith(u"\x1b[0m"));
                // Cuts the colour sequence up to its first m and the four characters of the reset,
                // leaving one character per module column.
                line = line.mid(line.indexOf(u'm') + 1).chopped(4);
            }
            modules.append(line);
        }
        const qsizetype width = modules.first().size(); // modules and 2 x 2 of quiet zone
        // A character stands for two module rows: 21 modules with the quiet zone are 25 wide, so
        // 13 lines, the last one half used.
        EXPECT_EQ(modules.size(), (width + 1) / 2);
        for (const QString& line : modules) EXPECT_EQ(line.size(), width);
        // The quiet zone: light all round, which is a block without colours.
        EXPECT_EQ(modules.first(), QString(width, ansi ? u' ' : u'█'));
    }
    EXPECT_TRUE(terminalQrCode(QrCode::encode(QString(5000, u'x')), false).isEmpty()); // too long for a QR code
}

} // namespace
