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

// Two channels' K-weighting in one pass, in double precision, on two lanes at once (SSE2 packed doubles
// on x86-64, with fused multiply-adds where the processor has them; two scalar lanes elsewhere). Each
// stage runs in direct form I, y = (b0·x + b1·x₁ + b2·x₂ − a2·y₂) − a1·y₁: only the last multiply-add
// waits for the previous frame, where KWeighting's transposed form chains three operations a frame. The
// lanes agree with two KWeighting filters to rounding (about 1e-12 of a block's mean square).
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

    // Processors with 256-bit vectors and fused multiply-add take a four-lane loop; this makes every
    // pair take the two-lane one that every other processor runs (for tests on such processors).
    static void usePlainLanesOnly(bool plain);

    // The state of both lanes: the last two inputs, pre-filter outputs (which are the high-pass's
    // inputs) and high-pass outputs, and the running sums of squares; [0] is lane a, [1] lane b.
    struct State {
        alignas(16) double x1[2] = {0, 0};
        alignas(16) double x2[2] = {0, 0};
        alignas(16) double y1[2] = {0, 0};
        alignas(16) double y2[2] = {0, 0};
        alignas(16) double v1[2] = {0, 0};
        alignas(16) double v2[2] = {0, 0};
        alignas(16) double sums[2] = {0, 0};
    };

private:
    // Coefficients, the same in both lanes.
    Biquad pre_;
    Biquad rlb_;
    double weightA_;
    double weightB_;
    State state_;
};

} // namespace auralens
