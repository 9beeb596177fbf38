#pragma once

#include <QString>

namespace auralens {

// Why a file could not be probed or decoded.
struct AudioProbeError {
    enum class Kind { cannotOpen, noAudioStream };
    Kind kind = Kind::cannotOpen;
    QString text; // for cannotOpen: the path, or "codec" when the decoder would not open

    static AudioProbeError cannotOpen(QString text) { return {Kind::cannotOpen, std::move(text)}; }
    static AudioProbeError noAudioStream() { return {Kind::noAudioStream, {}}; }

    friend bool operator==(const AudioProbeError&, const AudioProbeError&) = default;
};

} // namespace auralens
