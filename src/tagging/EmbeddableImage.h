#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace auralens {

// Image bytes ready to be embedded as a track's cover: always JPEG or PNG, upright, at most
// `maximumSide` pixels on the larger side. The only form in which an image reaches the tag writer.
struct EmbeddableImage {
    static constexpr int maximumSide = 2000;
    static constexpr int jpegQuality = 90;

    QByteArray data;
    QString mimeType; // "image/jpeg" or "image/png"

    // From an image file; none when it cannot be read as an image. An upright JPEG or PNG that is
    // small enough is taken byte for byte; anything else is decoded, turned upright, reduced and
    // encoded again (PNG when it has an alpha channel, else JPEG).
    static std::optional<EmbeddableImage> contentsOf(const QString& path);
    // The same from image bytes (a drop of raw image data).
    static std::optional<EmbeddableImage> fromData(const QByteArray& bytes);

    friend bool operator==(const EmbeddableImage&, const EmbeddableImage&) = default;

private:
    static std::optional<EmbeddableImage> prepare(QIODevice& device, const QByteArray* knownBytes);
};

} // namespace auralens
