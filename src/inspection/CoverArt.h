#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace auralens {

// The picture of a file: an embedded picture, or an image file in the track's folder.
struct CoverArt {
    QByteArray data;             // encoded exactly as stored
    std::optional<QString> file; // absolute path of the folder image; none when embedded

    // "600 × 600 JPEG"; none when the data is not a decodable image.
    std::optional<QString> summary() const;
    // Preferred extension of the image's type ("jpeg", "png"); "jpg" when unknown.
    QString fileExtension() const;

    friend bool operator==(const CoverArt&, const CoverArt&) = default;
};

// Finds an image file next to a track when the file has no embedded picture.
namespace FolderCover {
const QStringList& imageExtensions();
const QStringList& preferredNames();
// The image to show among `images` (paths, in listing order); none when no rule picks one.
std::optional<QString> pick(const QStringList& images);
// The chosen image in the folder of `audioPath`, read whole; none when there is none.
std::optional<CoverArt> find(const QString& audioPath);
} // namespace FolderCover

} // namespace auralens
