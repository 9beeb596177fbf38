#pragma once

#include "decoding/AudioDecoder.h"
#include "inspection/KWeighting.h"
#include "inspection/Loudness.h"
#include "inspection/TruePeak.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace auralens {

// Gated integrated loudness (K-weighting, 400 ms windows every 100 ms, an absolute gate at -70 LUFS
// and a relative gate 10 LU below the mean), the loudness range (EBU Tech 3342: 3 s windows every
// 100 ms, gates at -70 LUFS and 20 LU below their mean, the 10th to the 95th percentile), the largest
// momentary and short-term loudness (read every 10 ms), the sample peak and each channel's true peak,
// over any number of channels, each with its own weight in the mean square. The range is a statistic
// of the same 100 ms blocks, so it costs nothing per sample.
//
// measure() does a whole file on its own channels: mono counts twice (a mono file is heard on both
// sides, so it reads as the same signal in two channels would), stereo as two channels of weight 1,
// and more channels with ITU-R BS.1770's weights (front and centre 1, surround 1.41, the
// low-frequency channel left out; 1 for every channel of a file whose layout is unknown). The
// sample peak is the largest sample of the source's channels.
//
// An instance is the running state of one measurement: feed it the channels in pieces of any length,
// then ask for the result.
class LoudnessMeter {
public:
    // Frames asked of the decoder at a time; the cancellation query runs once per buffer.
    static constexpr int bufferFrames = 65536;

    // Decodes the whole file (long-running; never on the main thread). None when the file cannot be
    // decoded or when isCancelled answers true; a read error part-way measures what came before it.
    // With `blocks`, also hands over the file's 100 ms mean squares (for an album's loudness).
    static std::optional<Loudness> measure(const QString& path, const std::function<bool()>& isCancelled,
                                           std::vector<double>* blocks = nullptr);

    // The 400 ms gating windows (every 100 ms) of a run of 100 ms blocks.
    static std::vector<double> gatingWindows(const std::vector<double>& blocks);
    // The gated loudness of gating windows, which may come from several files (an album is gated as
    // one programme of all its tracks' windows); -infinity when none clears the absolute gate.
    static double integrated(const std::vector<double>& windows);
    // The loudness range of a run of 100 ms blocks; none when no 3 s window clears the gates.
    static std::optional<double> loudnessRange(const std::vector<double>& blocks);

    // The weight of each channel of a decoder's source channels.
    static std::vector<double> weights(const std::vector<AudioDecoder::Position>& positions);

    // Two channels of weight 1.
    explicit LoudnessMeter(double sampleRate);
    // One channel per weight (at least one).
    LoudnessMeter(double sampleRate, std::vector<double> weights);

    // For a meter of two channels.
    void add(const float* left, const float* right, int frames);
    // `channels` holds one pointer per weight.
    void add(const float* const* channels, int frames);
    void add(const PCMBuffer& buffer);

    // The loudness of what was added so far; a trailing partial 100 ms block does not count.
    Loudness result() const;

    // 100 ms mean squares gathered so far.
    const std::vector<double>& blocks() const { return blocks_; }

private:
    // Channels go through the filters two at a time; an odd last channel pairs with silence.
    std::vector<KWeightingPair> pairs_;
    std::vector<double> weights_;
    // One per channel.
    std::vector<TruePeak> truePeaks_;
    int blockSize_;
    // Each block is filled in pieces of a tenth of it (10 ms): the momentary and short-term readings
    // slide by a piece, so that a burst between two block boundaries is read whole.
    int piecesPerBlock_;
    int pieceSize_;
    int count_ = 0; // frames of the piece being filled
    double blockSum_ = 0;
    double peak_ = 0;
    std::vector<double> blocks_;
    // The weighted sum of squares of each piece.
    std::vector<double> pieces_;

    int pieceFrames(size_t index) const;
    // The largest loudness of any window of `blocks` blocks, sliding a piece at a time.
    std::optional<double> largestReading(int blocks) const;
};

} // namespace auralens
