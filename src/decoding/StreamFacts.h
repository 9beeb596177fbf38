#pragma once

#include "decoding/AudioProbeError.h"
#include "support/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace auralens {

// What FFmpeg's demuxer says about a file and its best audio stream, in plain values, so that the
// probe builds its record without FFmpeg's types. Decodes no audio.
struct StreamFacts {
    using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

    QString container; // the demuxer's long name, else its short name
    QString codec;     // the codec's long name, else its short name; empty for a codec FFmpeg does not know
    std::optional<QString> codecProfile;
    bool isLossless = false;
    bool isMp3 = false;
    int sampleRate = 0;
    int channels = 0;
    QString channelLayout;
    int bitsPerRawSample = 0;
    int bitsPerCodedSample = 0;
    QString sampleFormat;
    std::optional<double> duration; // seconds, when the container or the stream says
    qint64 bitRate = 0;             // the stream's, else the container's; 0 when neither says
    // The container's tags as FFmpeg's MP3 demuxer and the others merge them with a leading ID3v2
    // tag read in pieces, then the stream's, as raw UTF-8 bytes in the order read.
    Entries containerTags;
    Entries streamTags;
    QByteArray attachedPicture; // the first attached picture's encoded bytes (a leading tag's otherwise)

    // Within `timeLimit` (0: none) while the header is read; `isCancelled` (may be empty) is asked at
    // every read. Errors: cannotOpen with FFmpeg's message, noAudioStream, timedOut.
    static Result<StreamFacts, AudioProbeError> read(const QString& path, std::chrono::milliseconds timeLimit,
                                                     const std::function<bool()>& isCancelled);

    // The error of a read its caller gave up on, and the text of one stopped after `limit`.
    static AudioProbeError cancelled();
    static QString stoppedAfter(std::chrono::milliseconds limit);
};

} // namespace auralens
