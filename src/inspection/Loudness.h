#pragma once

#include <QString>

#include <limits>

namespace auralens {

class Localizer;

// Integrated loudness of a whole file and its sample peak.
struct Loudness {
    // Gated integrated loudness in LUFS; -infinity for silence or less than 400 ms of audio.
    double integratedLUFS = -std::numeric_limits<double>::infinity();
    // Largest absolute sample value, linear (1.0 = full scale); 0 for digital silence.
    double samplePeak = 0;

    // The panel's Loudness row: "-14.2 LUFS · sample peak -0.3 dBFS".
    QString summary(const Localizer& localizer) const;

    friend bool operator==(const Loudness&, const Loudness&) = default;
};

} // namespace auralens
