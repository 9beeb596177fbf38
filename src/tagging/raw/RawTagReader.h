#pragma once

#include "RawItem.h"

#include <functional>
#include <optional>

namespace auralens::raw {

// Every tag of a file, found by its own signature (never by TagLib): a leading ID3v2 tag (MPEG,
// TrueAudio, FLAC), the ID3v2 and INFO chunks of WAV and AIFF, FLAC and Ogg Vorbis comments and
// pictures, MP4 ilst, ASF attributes, and APEv2 and ID3v1 at the end. Kinds: "ID3v2", "INFO",
// "Xiph", "MP4", "ASF", "APE", "ID3v1".
RawTags readRawTags(QByteArrayView file);

// The same for a file on disk; none when it cannot be read.
std::optional<RawTags> readRawTags(const QString& path);

// Calls `read` with all bytes of a file on disk, mapped where the system allows (copying a large file
// cost more than everything the readers do with it), read otherwise. The view is valid only during
// the call. False when the file cannot be opened.
bool withFileBytes(const QString& path, const std::function<void(QByteArrayView bytes)>& read);

const RawTag* findKind(const RawTags& tags, const QString& kind);

} // namespace auralens::raw
