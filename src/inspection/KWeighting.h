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

// Two channels' K-weighting in one pass: the same biquad steps as KWeighting, in the same order and in
// double precision, on two lanes at once (SSE2 packed doubles on x86-64, two scalar lanes elsewhere),
// so both lanes give exactly what two KWeighting filters would.
class KWeightingPair {
public:
    // weightA and weightB are the lanes' weights in the mean square.
    explicit KWeightingPair(double sampleRate, double weightA = 1.0, double weightB = 1.0);

    // Filters `frames` samples of channel a and channel b (b may be null: a lane of silence), adds
    // every frame's ya² and yb² to the lanes' running sums and raises `peak` to the largest |x| seen.
    // The sums run on across calls, so how a block arrives in pieces changes nothing.
    void run(const float* a, const float* b, int frames, double& peak);
    // weightA·Σya² + weightB·Σyb² since the last call, which starts the sums again from 0. (Weighting
    // the sums rather than every square keeps a multiplication out of the per-frame loop.)
    double takeSum();

private:
    // Coefficients (the same in both lanes) and the state of each lane: pre then rlb.
    Biquad pre_;
    Biquad rlb_;
    double weightA_;
    double weightB_;
    alignas(16) double preZ1_[2] = {0, 0};
    alignas(16) double preZ2_[2] = {0, 0};
    alignas(16) double rlbZ1_[2] = {0, 0};
    alignas(16) double rlbZ2_[2] = {0, 0};
    alignas(16) double sums_[2] = {0, 0};
};

} // namespace auralens
