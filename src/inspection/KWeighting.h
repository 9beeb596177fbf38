#pragma once

#include "inspection/Biquad.h"

namespace auralens {

// The K-weighting of one channel: a high-shelf pre-filter, then the high-pass of the revised
// low-frequency B-curve. The coefficients are derived from the sample rate, so every rate gets the
// same curve; there is no table of fixed coefficients.
struct KWeighting {
    Biquad pre;
    Biquad rlb;

    // Zero state. sampleRate in Hz.
    explicit KWeighting(double sampleRate);

    double step(double x) { return rlb.step(pre.step(x)); }
};

} // namespace auralens
