#pragma once

#include "inspection/KWeighting.h"
#include "inspection/Loudness.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace auralens {

class PCMBuffer;

// Gated integrated loudness (K-weighting, 400 ms windows every 100 ms, an absolute gate at -70 LUFS
// and a relative gate 10 LU below the mean) and the sample peak of stereo audio.
//
// measure() does a whole file. An instance is the running state of one measurement: feed it the two
// channels in pieces of any length, then ask for the result.
class LoudnessMeter {
public:
    // Frames asked of the decoder at a time; the cancellation query runs once per buffer.
    static constexpr int bufferFrames = 65536;

    // Decodes the whole file (long-running; never on the main thread). None when the file cannot be
    // decoded or when isCancelled answers true; a read error part-way measures what came before it.
    static std::optional<Loudness> measure(const QString& path, const std::function<bool()>& isCancelled);

    explicit LoudnessMeter(double sampleRate);

    void add(const float* left, const float* right, int frames);
    void add(const PCMBuffer& buffer);

    // The loudness of what was added so far; a trailing partial 100 ms block does not count.
    Loudness result() const;

    // 100 ms mean squares gathered so far.
    const std::vector<double>& blocks() const { return blocks_; }

private:
    KWeighting left_;
    KWeighting right_;
    int blockSize_;
    double sum_ = 0;
    int count_ = 0;
    double peak_ = 0;
    std::vector<double> blocks_;
};

} // namespace auralens
