#include "EmbeddableImage.h"

#include "support/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace auralens {

namespace {
// The size after limiting the larger side, keeping the aspect ratio; never below one pixel.
QSize limitedSize(QSize size) {
    const int larger = std::max(size.width(), size.height());
    if (larger <= EmbeddableImage::maximumSide) return size;
    const double scale = double(EmbeddableImage::maximumSide) / larger;
    return {std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale))};
}

std::optional<EmbeddableImage> encode(const QImage& image) {
    const bool alpha = image.hasAlphaChannel();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, alpha ? "png" : "jpeg");
    if (!alpha) writer.setQuality(EmbeddableImage::jpegQuality);
    if (!writer.write(image) || bytes.isEmpty()) return std::nullopt;
    return EmbeddableImage{bytes, alpha ? u"image/png"_s : u"image/jpeg"_s};
}
} // namespace

std::optional<EmbeddableImage> EmbeddableImage::contentsOf(const QString& path) {
    // Never a FIFO (opening it would block) or a device (endless data), never more than an image's worth.
    if (!RegularFile::is(path) || QFileInfo(path).size() > RegularFile::maximumImageBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return prepare(file, nullptr);
}

std::optional<EmbeddableImage> EmbeddableImage::fromData(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    return prepare(buffer, &bytes);
}

std::optional<EmbeddableImage> EmbeddableImage::prepare(QIODevice& device, const QByteArray* knownBytes) {
    QSize size;
    QByteArray format;
    bool upright = true;
    {
        // The type comes from the content, never from a file's extension.
        QImageReader probe(&device);
        probe.setDecideFormatFromContent(true);
        format = probe.format().toLower();
        if (format.isEmpty()) return std::nullopt;
        size = probe.size();
        upright = probe.transformation() == QImageIOHandler::TransformationNone;
    }

    const bool passThroughType = format == "jpeg" || format == "png";
    if (passThroughType && upright && size.isValid() &&
        std::max(size.width(), size.height()) <= maximumSide) {
        const QString mimeType = format == "png" ? u"image/png"_s : u"image/jpeg"_s;
        if (knownBytes) return EmbeddableImage{*knownBytes, mimeType};
        if (device.seek(0)) {
            const QByteArray bytes = device.read(RegularFile::maximumImageBytes + 1);
            if (!bytes.isEmpty() && bytes.size() <= RegularFile::maximumImageBytes &&
                (device.isSequential() || bytes.size() == device.size()))
                return EmbeddableImage{bytes, mimeType};
        }
        // Unreadable at this point: fall through and decode, which reports its own failure.
    }

    if (!device.seek(0)) return std::nullopt;
    QImageReader reader(&device, format);
    reader.setAutoTransform(true);
    // The scaled size is in the stored orientation; the rotation is applied after scaling. Handlers
    // that can decode at a reduced size (JPEG) never hold the full-size image.
    if (size.isValid()) reader.setScaledSize(limitedSize(size));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Handlers that cannot tell the size before decoding are reduced afterwards.
    if (!size.isValid()) {
        const QSize target = limitedSize(image.size());
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return encode(image);
}

} // namespace auralens
