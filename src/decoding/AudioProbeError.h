#pragma once

#include <QString>

namespace auralens {

// Why a file could not be probed or decoded.
struct AudioProbeError {
    // timedOut: reading the file's header took longer than the time allowed and was stopped.
    enum class Kind { cannotOpen, noAudioStream, timedOut };
    Kind kind = Kind::cannotOpen;
    // cannotOpen: the probe's FFmpeg message, or the decoder's path ("codec" when the decoder would
    // not open); timedOut: what was stopped, for a message.
    QString text;

    static AudioProbeError cannotOpen(QString text) { return {Kind::cannotOpen, std::move(text)}; }
    static AudioProbeError noAudioStream() { return {Kind::noAudioStream, {}}; }
    static AudioProbeError timedOut(QString text) { return {Kind::timedOut, std::move(text)}; }

    friend bool operator==(const AudioProbeError&, const AudioProbeError&) = default;
};

} // namespace auralens
