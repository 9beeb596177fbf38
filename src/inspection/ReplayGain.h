#pragma once

#include "inspection/AudioInfo.h"

#include <QString>

#include <optional>

namespace auralens {

class Localizer;

// The ReplayGain values a file's tags carry, shown as text; Opus R128 gains are converted to dB.
struct ReplayGain {
    std::optional<QString> trackGain;
    std::optional<QString> trackPeak;
    std::optional<QString> albumGain;
    std::optional<QString> albumPeak;

    // None when the file carries neither a track nor an album gain (peaks alone do not count).
    static std::optional<ReplayGain> from(const AudioInfo& info);

    // "track -6.20 dB, peak 0.988 · album -5.91 dB"
    QString summary(const Localizer& localizer) const;

    friend bool operator==(const ReplayGain&, const ReplayGain&) = default;
};

} // namespace auralens
