#pragma once

// A FLAC stream whose Vorbis comment block holds many thousands of comments. FFmpeg adds every
// comment to a dictionary that searches all entries before it, which makes 100,000 comments cost it
// minutes of CPU in one call, with no read of the file in between where a time limit could stop it.
// Such a block is shown to FFmpeg's demuxer as padding (which it skips) and its comments are read
// with FFmpeg's own FLAC reader in pieces: small FLAC headers of a few dozen comments each, so that
// every comment is converted exactly as FFmpeg converts it, in time that grows with the count.

#include "LeadingId3v2.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace auralens::ffmpeg {

class InputInterrupt;

struct FlacComments {
    // A block with more comments than this is read in pieces; below it FFmpeg's own reading costs
    // milliseconds.
    static constexpr int manyComments = 1024;
    // Comments per piece (at least: the comments of one field name stay in one piece, so that FFmpeg
    // joins repeated fields with ";" as it does for the whole block).
    static constexpr int commentsPerPiece = 32;

    qint64 headerAt = -1; // where the block's header (its type byte first) sits in the file
    char shownAs = 0;     // the header's first byte as the demuxer is shown it: padding, same "last" bit
    int comments = 0;
    std::vector<QByteArray> pieces; // each a FLAC header: "fLaC", STREAMINFO, one comment block

    // Walks the metadata blocks of the FLAC stream that starts at `streamStart` in the file. Nothing
    // is cut when the stream is no FLAC, its comment block is small or anything in it is unsound (a
    // damaged block is left to FFmpeg, whose reading of it the time limit bounds).
    static FlacComments find(const QString& path, qint64 streamStart);
    bool cutIntoPieces() const { return !pieces.empty(); }
};

// Reads the pieces with FFmpeg's FLAC demuxer; stops between two pieces once `interrupt` (may be null)
// fires: false.
bool readPieces(const FlacComments& block, LeadingTags& into, InputInterrupt* interrupt);

} // namespace auralens::ffmpeg
