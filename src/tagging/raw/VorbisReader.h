#pragma once

#include "RawItem.h"

namespace auralens::raw {

// Vorbis comments and picture blocks of FLAC files (metadata blocks) and Ogg streams (the comment
// packet of Vorbis, Opus, Speex and Ogg FLAC). Fields: id = the field name in upper case (names
// compare without case), value = the field's value bytes. Pictures, whether a FLAC PICTURE block or a
// METADATA_BLOCK_PICTURE field, are items with the id "PICTURE" and the picture block as value.

// One comment packet body: vendor string, count, fields.
RawItems vorbisCommentItems(QByteArrayView comment);

// A FLAC file (optionally after an ID3v2 tag).
RawItems flacItems(QByteArrayView file);

// An Ogg file: its first logical stream's comment packet.
RawItems oggItems(QByteArrayView file);

} // namespace auralens::raw
