#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace TagLib {
class File;
}

namespace auralens {

// A file's embedded pictures as one list of maps with the keys "data" (QByteArray), "mimeType",
// "pictureType" (such as "Front Cover") and "description" (texts), whatever the format stores them
// in: ID3v2 APIC frames (MPEG, WAV, AIFF, TrueAudio), FLAC picture blocks, Xiph
// METADATA_BLOCK_PICTURE (Ogg), MP4 "covr", ASF "WM/Picture", APE "Cover Art (…)" items (APE,
// WavPack, Musepack). This is the only code that knows those layouts, so a TagLib that offers the
// list natively can replace it in one place.
namespace PictureAccess {

using Picture = QVariantMap;
using PictureList = QList<QVariantMap>;

inline const QString dataKey = QStringLiteral("data");
inline const QString mimeTypeKey = QStringLiteral("mimeType");
inline const QString pictureTypeKey = QStringLiteral("pictureType");
inline const QString descriptionKey = QStringLiteral("description");

inline constexpr const char* frontCover = "Front Cover";

Picture picture(const QByteArray& data, const QString& mimeType, const QString& pictureType,
                const QString& description);

PictureList pictures(TagLib::File& file);

// Makes the file's pictures (in memory) the given list. Pictures already in the file that are in
// the list stay exactly as stored; the others are removed and the new ones added. False when the
// format cannot carry pictures (and the list is not empty) or cannot hold this list.
bool setPictures(TagLib::File& file, const PictureList& pictures);

// The picture types that ID3v2, FLAC and ASF number alike: 3 is "Front Cover"; unknown numbers
// and names are "Other" (0).
QString typeName(int type);
int typeNumber(const QString& name);

// "image/jpeg", "image/png", "image/gif", "image/bmp", "image/webp" from the leading bytes, else "".
QString sniffedMimeType(const QByteArray& data);

} // namespace PictureAccess

} // namespace auralens
