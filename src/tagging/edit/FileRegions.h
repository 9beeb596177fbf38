#pragma once

#include <QByteArray>

namespace TagLib {
class File;
}

namespace auralens::edit {

// Puts tags we render ourselves into a file that TagLib holds open, through its own file access, so
// they land in the same file (and transaction) as TagLib's own saves.
namespace FileRegions {

// Replaces the ID3v2 tag at the start of the file (MPEG, TrueAudio, FLAC) with `tag`; an empty
// `tag` removes it; without one, `tag` is put in front.
bool replaceLeadingId3v2(TagLib::File& file, const QByteArray& tag);

// Size of the ID3v2 tag at the start of the file, 0 without one.
qint64 leadingId3v2Size(TagLib::File& file);

// Overwrites the ID3v1 block at the end of the file; false when there is none.
bool replaceId3v1(TagLib::File& file, const QByteArray& block);

enum class Chunk { id3, info };

// Replaces the data of the RIFF WAVE / AIFF top-level chunk holding the ID3v2 tag ("id3 "/"ID3 ")
// or the INFO list ("LIST" of type INFO), appends a new chunk when there is none, or removes it
// when `data` is empty; the form's size follows. For the INFO list `data` starts with "INFO".
bool replaceChunk(TagLib::File& file, Chunk which, const QByteArray& data);

// Size of the data of that chunk (0 without one), for padding an ID3v2 tag into its old room.
qint64 chunkSize(TagLib::File& file, Chunk which);

} // namespace FileRegions

} // namespace auralens::edit
