#pragma once

#include <QString>

#include <limits>
#include <optional>
#include <vector>

namespace auralens {

class Localizer;

// Integrated loudness of a whole file, its sample and true peaks and its loudness range.
struct Loudness {
    Loudness() = default;
    // A measurement of its integrated loudness and sample peak alone (no true peak or range).
    Loudness(double integrated, double peak) : integratedLUFS(integrated), samplePeak(peak) {}

    // Gated integrated loudness in LUFS; -infinity for silence or less than 400 ms of audio.
    double integratedLUFS = -std::numeric_limits<double>::infinity();
    // Largest absolute sample value, linear (1.0 = full scale); 0 for digital silence.
    double samplePeak = 0;
    // Largest true peak of any channel (ITU-R BS.1770-4 Annex 2), linear; never below samplePeak once
    // measured; 0 when not measured.
    double truePeak = 0;
    // The true peak of each of the source's channels, linear, in the source's order.
    std::vector<double> channelTruePeaks;
    // EBU Tech 3342 loudness range in LU; none when no 3-second window clears its gates (silence, or
    // less than 3 s of audio).
    std::optional<double> loudnessRange;
    // The largest momentary (400 ms) and short-term (3 s) loudness in LUFS, ungated, read every 10 ms
    // as a meter display shows them (EBU Tech 3341); none for less audio than the window.
    std::optional<double> maxMomentary;
    std::optional<double> maxShortTerm;

    // The larger of the true and the sample peak: the sample peak for a value from before true peaks
    // were measured.
    double highestPeak() const { return truePeak > samplePeak ? truePeak : samplePeak; }

    // The panel's Loudness row: "-14.2 LUFS · true peak -0.8 dBTP · range 6.3 LU".
    QString summary(const Localizer& localizer) const;

    friend bool operator==(const Loudness&, const Loudness&) = default;
};

} // namespace auralens
