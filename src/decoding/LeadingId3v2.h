#pragma once

// An ID3v2 tag of many thousands of frames at the start of a file. FFmpeg keeps every tag in a
// dictionary whose every insertion searches all entries before it, and converts the whole
// dictionary three times more after reading it: 100,000 frames cost it minutes of CPU, most of it
// without a single read of the file, where no interrupt can stop it. Such a tag is kept from FFmpeg
// (the demuxer starts reading after it) and, where the tags are wanted, handed to FFmpeg's own ID3v2
// reader in pieces of a few hundred frames, each a small tag of its own: the same conversion of every
// frame, in time that grows with the tag's size.

#include <QByteArray>
#include <QByteArrayView>

#include <utility>
#include <vector>

namespace auralens::ffmpeg {

class InputInterrupt;

// The frames of a leading tag cut into pieces; none unless the tag has more than `manyFrames` frames
// and every frame header is sound (a damaged tag is left to FFmpeg, whose reading of it the time
// limit bounds).
struct LeadingId3v2 {
    // A tag with more frames than this is read in pieces. Below it FFmpeg's own reading costs
    // milliseconds at most.
    static constexpr int manyFrames = 1024;
    // Frames per piece: small enough that the search per insertion stays cheap, large enough that
    // opening a piece costs little against reading its frames.
    static constexpr int framesPerPiece = 32;
    // Below this size a tag cannot hold more than `manyFrames` frames worth the trouble (a frame has
    // at least 11 bytes); it is not looked at.
    static constexpr qint64 smallestLooked = 16 * 1024;

    qint64 size = 0;                // bytes of the complete tag in the file
    int frames = 0;                 // frames found
    std::vector<QByteArray> pieces; // each an ID3v2 tag of at most framesPerPiece frames and a little
                                    // silence: an MP3 file FFmpeg's MP3 demuxer reads

    // `tag` holds the complete tag as stored, header included.
    static LeadingId3v2 cut(QByteArrayView tag);
    bool cutIntoPieces() const { return !pieces.empty(); }
};

// What FFmpeg's own ID3v2 reader makes of a tag read in pieces: the metadata in the order FFmpeg
// gives it, the first value of a key (compared ignoring case, as FFmpeg's dictionary does) winning,
// and the first attached picture.
struct LeadingTags {
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    QByteArray picture;
    bool read = false; // the file's leading tag was read here, not by the demuxer
    // The entries come before the demuxer's own (a leading ID3v2 tag) or after them (a tag inside the
    // container, hidden from the demuxer: HiddenTag.h).
    bool first = true;
};

// What a key read again in a later piece does, as FFmpeg's reader of the format does it: an ID3v2 tag
// keeps the first value, Vorbis comments are joined with ";", an MP4 item list keeps the last value.
enum class Repeated { firstWins, joined, lastWins };

// Reads `pieces` (small files of `items` tag items in all, each read with the named FFmpeg demuxer)
// one by one into `into`: their metadata in order, a key compared ignoring case as FFmpeg's
// dictionary compares it, and the first attached picture. Stops between two pieces once `interrupt`
// (may be null) fires: false.
bool readTagPieces(const std::vector<QByteArray>& pieces, int items, const char* demuxer, Repeated repeated,
                   LeadingTags& into, InputInterrupt* interrupt);

} // namespace auralens::ffmpeg
