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

// How a file on disk is looked at. Mapped costs nothing per byte, but a mapped file that another
// program cuts short meanwhile kills the reader (SIGBUS): only a private working copy, which no other
// program knows, is mapped; a file others may touch is read.
enum class FileAccess { mapped, read };

// The same for a file on disk; none when it cannot be read.
std::optional<RawTags> readRawTags(const QString& path, FileAccess access);

// Calls `read` with all bytes of a file on disk (a mapping falls back to reading where the system
// cannot map). The view is valid only during the call. False when the file cannot be opened.
bool withFileBytes(const QString& path, FileAccess access,
                   const std::function<void(QByteArrayView bytes)>& read);

const RawTag* findKind(const RawTags& tags, const QString& kind);

} // namespace auralens::raw
