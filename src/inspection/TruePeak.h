#pragma once

#include <array>
#include <vector>

namespace auralens {

// The true peak of one channel: the largest magnitude of the signal reconstructed between its samples
// (ITU-R BS.1770-4 Annex 2). Below 88.2 kHz the samples are interpolated four times with the
// Recommendation's 48-tap polyphase filter, at 88.2 and 96 kHz (and up to 176.4 kHz) twice with a
// 12-tap Kaiser-windowed sinc (beta 5; the Recommendation gives no filter for that ratio), and from
// 176.4 kHz on the samples themselves are the peak. The samples themselves always count, so the result
// is never below the sample peak.
//
// Feed it the channel in pieces of any length; the interpolation runs on across pieces.
class TruePeak {
public:
    explicit TruePeak(double sampleRate);

    void add(const float* samples, int frames);
    // Linear (1.0 = full scale). The interpolation of the last few samples is completed as if silence
    // followed them.
    double result() const;

    // How many times the signal is oversampled at this rate: 4, 2 or 1.
    static int factor(double sampleRate);

    // Taps per phase.
    static constexpr int taps = 12;

private:
    // phases_ filters of `taps` coefficients each, for the interpolated points between two samples.
    std::vector<std::array<float, taps>> phases_;
    // The last taps - 1 samples, oldest first, then room for the next piece.
    std::vector<float> history_;
    double peak_ = 0;
    // The most any interpolated point can exceed the largest sample of its window by (1 without
    // interpolation).
    double gainBound_ = 1;

    // Raises peak_ over the samples and interpolated points of `count` windows of `x`, which holds
    // count + taps - 1 samples; skips stretches that cannot raise it.
    void scan(const float* x, int count);
    void interpolate(const float* x, int count);
};

} // namespace auralens
