#pragma once

#include "inspection/AudioInfo.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace auralens {

class Localizer;
struct Loudness;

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

    // Writing them. ReplayGain 2.0 plays every file at -18 LUFS; the R128 gains of Opus are relative
    // to -23 LUFS.
    static constexpr double reference = -18.0;
    static constexpr double r128Reference = -23.0;

    // Gains in dB to the ReplayGain reference, peaks linear (1.0 = full scale).
    struct Measured {
        double trackGain = 0;
        double trackPeak = 0;
        std::optional<double> albumGain;
        double albumPeak = 0;
    };
    // A track's own values: its gain to the reference and its highest peak; none for silence.
    static std::optional<Measured> measured(const Loudness& loudness);
    // Whether the file keeps its gains in the R128 tags of Opus rather than in ReplayGain tags.
    static bool usesR128(const AudioInfo& info, const QString& path);
    // The tags to write, keys as the tag writer names them, in the order they are written. Opus gets
    // R128_TRACK_GAIN (and R128_ALBUM_GAIN) only: players add them to the header's output gain, which
    // the measurement already includes, as the decoder applies it.
    static std::vector<std::pair<QByteArray, QByteArray>> tags(const Measured& values, bool r128);
    // The keys those tags may use, for reading back what a write replaces.
    static const std::vector<QByteArray>& writtenKeys(bool r128);
    // The stored track gain in dB to the ReplayGain reference (an R128 gain moved over from -23
    // LUFS); none when the file carries none or it is not a number.
    static std::optional<double> storedTrackGain(const AudioInfo& info);

    // "+1.23 dB", "0.988123": the texts written.
    static QString gainText(double decibels);
    static QString peakText(double linear);
    // Q7.8 fixed point, as the Opus tags store gains, clamped to its range.
    static int q78(double decibels);
};

} // namespace auralens
