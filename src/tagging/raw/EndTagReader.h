#pragma once

#include "RawItem.h"

namespace auralens::raw {

// Tags that sit at the end of a file: ID3v1 (the last 128 bytes) and APEv2 (before ID3v1).

// The ID3v1 fields as stored: "title", "artist", "album", "year", "comment", "track", "genre".
RawItems id3v1Items(QByteArrayView file);
bool hasId3v1(QByteArrayView file);

// The APEv2 items: id = the key in upper case (keys compare without case), value = the type and
// read-only bits, then the stored value.
RawItems apeItems(QByteArrayView file);

} // namespace auralens::raw
