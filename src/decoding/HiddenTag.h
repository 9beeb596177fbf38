#pragma once

// A tag of many thousands of items that FFmpeg reads in time growing with the square of their
// number: it adds every item to a dictionary that searches all entries before it, in one call with no
// read of the file in between where a time limit could stop it (100,000 FLAC comments cost it 77 s
// of CPU). Such a tag is hidden from FFmpeg's demuxer (a few bytes of it read differently: a FLAC
// comment block's header says padding, an MP4 item list's atom says free space; the file is not
// changed) and its items are read with FFmpeg's own reader of the format in pieces, each a small file
// of a few dozen items: every item converted exactly as FFmpeg converts it, in linear time.

#include "LeadingId3v2.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace auralens::ffmpeg {

struct HiddenTag {
    // A tag with more items than this is hidden; below it FFmpeg's own reading costs milliseconds.
    static constexpr int manyItems = 1024;
    static constexpr int itemsPerPiece = 32;

    qint64 patchAt = -1;            // where the bytes that hide the tag start in the file
    QByteArray patch;               // what the demuxer reads there instead
    int items = 0;                  // items of the tag
    std::vector<QByteArray> pieces; // each a small file that FFmpeg's `demuxer` reads
    const char* demuxer = nullptr;
    Repeated repeated = Repeated::joined;

    bool found() const { return !pieces.empty(); }

    // Nothing is hidden when the tag is small or anything in its layout is unsound (a damaged tag is
    // left to FFmpeg, whose reading of it the time limit bounds).
    // The first comment block of the FLAC stream that starts at `streamStart`.
    static HiddenTag flacComments(const QString& path, qint64 streamStart);
    // The item list (moov/udta/meta/ilst) of an MP4 file.
    static HiddenTag mp4Items(const QString& path);
};

} // namespace auralens::ffmpeg
