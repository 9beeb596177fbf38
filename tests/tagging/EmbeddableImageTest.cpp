/*
 * Checks the rule that decides what picture goes into a tag: an upright JPEG or PNG of at most
 * 2000 px a side keeps its bytes, other readable images are turned upright, reduced and encoded
 * again, and the rest give none. The sources are drawn and encoded in memory, with an orientation
 * added by hand where needed. Each one is given to fromData as bytes and to contentsOf as a file,
 * and both must agree.
 */
#include "tagging/EmbeddableImage.h"
#include "common/ImageFixtures.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {
// An opaque picture whose left half is red and right half blue, so a rotation shows in the pixels;
// with `alpha`, the top-left quarter is fully transparent.
QImage picture(int width, int height, bool alpha = false) {
    // RGB32 has no alpha channel, so the encoders see a truly opaque picture; ARGB32 is used only
    // where transparency is wanted.
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    if (alpha) {
        // The default mode would blend the transparent colour over the red and change nothing.
        // Source mode replaces the pixels, alpha included.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, width / 2, height / 2, Qt::transparent);
    }
    return image;
}

using test::encodedImage;

// The JPEG with an EXIF block carrying only the orientation, placed after the JFIF header.
QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation) {
    // A big-endian TIFF header: the byte order mark, the number 42, and the offset 8, at which the
    // directory follows directly. The length is given because the literal contains zero bytes,
    // which would otherwise end it early.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    // clang-format off
    const char entry[] = {0, 1,                         // one entry
                          0x01, 0x12, 0, 3, 0, 0, 0, 1, // Orientation, SHORT, count 1
                          0, char(orientation), 0, 0,   // value
                          0, 0, 0, 0};                  // no next directory
    // clang-format on
    tiff.append(entry, sizeof entry);
    QByteArray segment("\xff\xe1", 2);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker. Here the payload is 6 + 8 + 18 = 32
    // bytes, so 34 is stored.
    quint16 length = qToBigEndian<quint16>(quint16(payload.size() + 2));
    segment.append(reinterpret_cast<const char*>(&length), 2).append(payload);
    // SOI, then the APP0 segment whose length follows its marker.
    const int app0End = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(app0End) + segment + jpeg.mid(app0End);
}

// The first value of the first quantization table: 3 for libjpeg's quality 90 (8 for its default 75).
int firstQuantizer(const QByteArray& jpeg) {
    const qsizetype dqt = jpeg.indexOf(QByteArray("\xff\xdb", 2));
    // Skips the marker (2 bytes), the length (2) and the byte with precision and table number (1).
    // Without a table the result is -1, which matches no real quantizer.
    return dqt < 0 ? -1 : uchar(jpeg[dqt + 5]);
}

struct Decoded {
    QByteArray format;
    QImage image;
};
Decoded decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false); // what is stored must already be upright
    // Braced initialisers run from left to right, so the format is determined before read()
    // consumes the buffer.
    Decoded result{reader.format(), reader.read()};
    return result;
}

// JPEG shifts colours a little, so each channel may be off by up to 39: a red of 216 still passes
// for 255, 215 does not.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40 && std::abs(a.alpha() - b.alpha()) < 40;
}

QString scratchFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(test::scratchDirectory()).filePath(name);
    test::writeAll(path, bytes);
    return path;
}
} // namespace

TEST(EmbeddableImage, SmallUprightJpegAndPngPassThroughByteForByte) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString mimeType;
        QString fileName;
    };
    // The wide PNG lies exactly on the limit of 2000 px and still passes. Orientation 1 shows that
    // an EXIF block alone is no reason to encode again.
    const Case cases[] = {
        {"1500 px JPEG", encodedImage(picture(1500, 1500), "jpeg", 40), u"image/jpeg"_s, u"small.jpg"_s},
        {"2000 × 600 PNG", encodedImage(picture(2000, 600), "png"), u"image/png"_s, u"wide.png"_s},
        {"PNG with transparency", encodedImage(picture(300, 300, true), "png"), u"image/png"_s,
         u"alpha.png"_s},
        {"orientation 1 is upright", withOrientation(encodedImage(picture(400, 300), "jpeg"), 1),
         u"image/jpeg"_s, u"upright.jpg"_s},
        // The type comes from the content, not from the name.
        {"PNG named .jpg", encodedImage(picture(100, 100), "png"), u"image/png"_s, u"misnamed.jpg"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fromData = EmbeddableImage::fromData(c.bytes);
        ASSERT_TRUE(fromData);
        EXPECT_EQ(fromData->mimeType, c.mimeType);
        // Compared inside EXPECT_TRUE so that a failure does not print the bytes of a whole
        // picture.
        EXPECT_TRUE(fromData->data == c.bytes);
        EXPECT_EQ(EmbeddableImage::contentsOf(scratchFile(c.fileName, c.bytes)), fromData);
    }
}

TEST(EmbeddableImage, OtherImagesAreReencodedUprightAndReduced) {
    const QByteArray jpeg3000 = encodedImage(picture(3000, 3000), "jpeg");
    struct Case {
        const char* what;
        QByteArray source;
        QString mimeType;
        QSize size;
        // Orientation 6 asks for a quarter turn clockwise, which moves the red left half to the
        // top.
        bool redOnTop; // false: red on the left, as drawn
        bool transparentCorner;
    };
    // The longer side is brought down to 2000 and the other follows, rounded. 3000 × 1000 is first
    // turned to 1000 × 3000 and then becomes 667 × 2000; 2400 × 100 becomes 2000 × 83. Smaller
    // pictures are not enlarged. Transparency leads to PNG, and opaque pictures become JPEG even
    // if they came as PNG.
    const Case cases[] = {
        {"3000 px JPEG", jpeg3000, u"image/jpeg"_s, {2000, 2000}, false, false},
        {"500 px JPEG turned by its orientation",
         withOrientation(encodedImage(picture(500, 500), "jpeg"), 6),
         u"image/jpeg"_s,
         {500, 500},
         true,
         false},
        {"tall result from a wide stored image",
         withOrientation(encodedImage(picture(3000, 1000), "jpeg"), 6),
         u"image/jpeg"_s,
         {667, 2000},
         true,
         false},
        {"2500 px PNG with transparency stays PNG",
         encodedImage(picture(2500, 2500, true), "png"),
         u"image/png"_s,
         {2000, 2000},
         false,
         true},
        {"2500 × 1000 opaque PNG",
         encodedImage(picture(2500, 1000), "png"),
         u"image/jpeg"_s,
         {2000, 800},
         false,
         false},
        {"WebP", encodedImage(picture(600, 400), "webp"), u"image/jpeg"_s, {600, 400}, false, false},
        {"WebP with transparency",
         encodedImage(picture(600, 400, true), "webp", 100),
         u"image/png"_s,
         {600, 400},
         false,
         true},
        {"TIFF", encodedImage(picture(320, 200), "tiff"), u"image/jpeg"_s, {320, 200}, false, false},
        {"BMP", encodedImage(picture(2400, 100), "bmp"), u"image/jpeg"_s, {2000, 83}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = EmbeddableImage::fromData(c.source);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->mimeType, c.mimeType);
        EXPECT_FALSE(image->data == c.source);
        const Decoded decoded = decode(image->data);
        EXPECT_EQ(decoded.format, c.mimeType == u"image/png" ? QByteArray("png") : QByteArray("jpeg"));
        EXPECT_EQ(decoded.image.size(), c.size);
        if (c.mimeType == u"image/jpeg") {
            EXPECT_EQ(firstQuantizer(image->data), 3) << "JPEG quality 90";
        }

        const QImage& out = decoded.image;
        const int w = out.width(), h = out.height();
        // Sample away from the edges and the colour border.
        const QColor bottomRight = out.pixelColor(w * 7 / 8, h * 7 / 8);
        // This corner is blue whether or not the picture was turned, so it checks the colours
        // alone.
        EXPECT_TRUE(near(bottomRight, Qt::blue)) << bottomRight.name().toStdString();
        // Picks the corner that tells the two positions apart: top right is red only after the
        // turn, bottom left only without it. Bottom left also lies below the transparent quarter.
        const QColor probe = c.redOnTop ? out.pixelColor(w * 7 / 8, h / 8) : out.pixelColor(w / 8, h * 7 / 8);
        EXPECT_TRUE(near(probe, Qt::red)) << probe.name().toStdString();
        if (c.transparentCorner) {
            EXPECT_EQ(out.pixelColor(w / 8, h / 8).alpha(), 0);
        }

        EXPECT_EQ(EmbeddableImage::contentsOf(scratchFile(u"source.img"_s, c.source)), image);
    }
}

TEST(EmbeddableImage, WhatIsNoReadableImageGivesNone) {
    const QByteArray jpeg = encodedImage(picture(64, 64), "jpeg");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Two bytes of a JPEG show that a matching start is not enough, the picture must decode. The
    // container is a single 24-byte header box (0x18) with no image behind it; its explicit length
    // keeps the zero bytes.
    const Case cases[] = {
        {"text", "Just some lyrics.\nNot a picture.\n"},
        {"empty", {}},
        {"JPEG start marker only", jpeg.left(2)},
        {"HEIC-style container", QByteArray("\0\0\0\x18"
                                            "ftypheic\0\0\0\0mif1heic",
                                            24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EmbeddableImage::fromData(c.bytes), std::nullopt);
        // The name ends in .jpg each time, so the extension alone must not make a file count as an
        // image.
        EXPECT_EQ(EmbeddableImage::contentsOf(scratchFile(u"not-an-image.jpg"_s, c.bytes)), std::nullopt);
    }
    EXPECT_EQ(EmbeddableImage::contentsOf(QDir(test::scratchDirectory()).filePath(u"missing.png"_s)),
              std::nullopt);
    // A folder exists but cannot be read as a file, and has to end in the same empty result as a
    // missing path.
    EXPECT_EQ(EmbeddableImage::contentsOf(test::scratchDirectory()), std::nullopt);
}
