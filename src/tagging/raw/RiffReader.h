#pragma once

#include "RawItem.h"

#include <optional>

namespace auralens::raw {

// The top-level chunks of a RIFF WAVE file (little-endian) or an AIFF/AIFC file (FORM, big-endian).
struct RiffChunk {
    QByteArray id;
    qint64 offset = 0; // of the chunk header
    quint32 size = 0;  // of the data, without the pad byte
};

struct RiffLayout {
    bool bigEndian = false;
    QByteArray form; // "WAVE", "AIFF", "AIFC"
    quint32 formSize = 0;
    std::vector<RiffChunk> chunks;
    bool damaged = false; // a chunk runs past the end of the file
};

std::optional<RiffLayout> readRiff(QByteArrayView file);

// The index of the LIST chunk of type INFO, and of the ID3v2 chunk ("id3 " or "ID3 "); -1 if none.
int infoChunk(const RiffLayout& layout, QByteArrayView file);
int id3Chunk(const RiffLayout& layout);

// The items of a LIST INFO chunk's data (after "INFO"): id = the chunk id, value = its text
// without the terminating NULs.
RawItems infoItems(QByteArrayView listData);

// A whole WAVE file's INFO items (empty without one).
RawItems infoItemsOfFile(QByteArrayView file);

} // namespace auralens::raw
