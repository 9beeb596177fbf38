#pragma once

#include "RawItem.h"

#include <optional>

namespace auralens::raw {

// One frame of an ID3v2 tag.
struct Id3v2Frame {
    QByteArray id;       // as stored: four characters, three in ID3v2.2
    quint8 status = 0;   // first flags byte (ID3v2.3/2.4)
    quint8 format = 0;   // second flags byte
    QByteArray extras;   // the bytes the format flags add before the data (group, method, length)
    QByteArray payload;  // the data with every unsynchronisation undone, still compressed/encrypted
    QByteArray content;  // the data as the frame means it: decompressed when it can be
    bool opaque = false; // encrypted, or compressed in a way that could not be undone
};

struct Id3v2Tag {
    int major = 0;
    int revision = 0;
    quint8 flags = 0;
    qint64 size = 0; // the complete tag in the file: header, extended header, frames, padding, footer
    bool footer = false;
    bool damaged = false; // a frame runs past the end of the tag, or the tag past the end of the data
    std::vector<Id3v2Frame> frames;
};

// Reads the ID3v2 tag at the start of `bytes` (which may hold more than the tag); none when they do
// not start with a tag header of version 2, 3 or 4.
std::optional<Id3v2Tag> readId3v2(QByteArrayView bytes);

// The complete size of the tag whose header starts `bytes` (10 bytes suffice), or 0.
qint64 id3v2Size(QByteArrayView header);

// Canonical frame id: ID3v2.2 names mapped to their ID3v2.3 names, empty for an ID3v2.2 frame that
// has none.
QByteArray canonicalFrameId(const QByteArray& id);

// The content of a frame as an ID3v2.3/2.4 frame: ID3v2.2 PIC frames become APIC content.
QByteArray canonicalContent(const Id3v2Frame& frame);

// One item per frame: its canonical id and content.
RawItems id3v2Items(const Id3v2Tag& tag);
RawItems id3v2Items(QByteArrayView bytes);

// Undoes unsynchronisation: every 0x00 that follows a 0xFF is dropped.
QByteArray unsynchronised(QByteArrayView data);

quint32 syncsafe(QByteArrayView b, qsizetype at);
QByteArray syncsafeBytes(quint32 value);

} // namespace auralens::raw
