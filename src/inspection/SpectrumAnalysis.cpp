#include "SpectrumAnalysis.h"

#include "decoding/AudioDecoder.h"
#include "decoding/RealFFT.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace auralens {

namespace {

constexpr double tinyPower = 1e-30;

double decibels(double power) {
    return 10.0 * std::log10(power + tinyPower);
}

// Sums of block spectra in slots of a fixed number of blocks. Slots are merged in pairs whenever
// there would be more than twice the wanted number, so memory stays flat however long the file is
// and the duration need not be known in advance.
class SlotGrid {
public:
    SlotGrid(int columns, int rows, int bins) : columns_(std::max(1, columns)), rows_(std::max(1, rows)) {
        // Row r covers the bins whose centres lie in its share of 0 … bins − 1.
        firstBin_.resize(size_t(rows_) + 1);
        for (int r = 0; r <= rows_; ++r)
            firstBin_[size_t(r)] = int(std::llround(double(r) * bins / rows_));
        for (int r = 0; r < rows_; ++r)
            if (firstBin_[size_t(r) + 1] <= firstBin_[size_t(r)])
                firstBin_[size_t(r) + 1] = firstBin_[size_t(r)] + 1;
        firstBin_[size_t(rows_)] = std::min(firstBin_[size_t(rows_)], bins);
    }

    void add(const std::vector<float>& power) {
        if (sums_.empty() || counts_.back() == perSlot_) {
            if (int(counts_.size()) == 2 * columns_) mergePairs();
            sums_.resize(sums_.size() + size_t(rows_), 0.0f);
            counts_.push_back(0);
        }
        float* slot = sums_.data() + sums_.size() - size_t(rows_);
        for (int r = 0; r < rows_; ++r) {
            const int from = std::min(firstBin_[size_t(r)], int(power.size()) - 1);
            const int to = std::max(from + 1, std::min(firstBin_[size_t(r) + 1], int(power.size())));
            double sum = 0;
            for (int b = from; b < to; ++b)
                sum += power[size_t(b)];
            slot[r] += float(sum / (to - from));
        }
        ++counts_.back();
    }

    Spectrogram finish(double sampleRate, double blockSeconds) const {
        Spectrogram result;
        result.sampleRate = sampleRate;
        result.rows = rows_;
        result.slots = int(counts_.size());
        result.slotSeconds = blockSeconds * perSlot_;
        result.lastSlotSeconds = counts_.empty() ? 0 : blockSeconds * counts_.back();
        result.decibels.resize(sums_.size());
        for (size_t s = 0; s < counts_.size(); ++s)
            for (int r = 0; r < rows_; ++r) {
                const size_t i = s * size_t(rows_) + size_t(r);
                result.decibels[i] = float(decibels(double(sums_[i]) / counts_[s]));
            }
        return result;
    }

private:
    void mergePairs() {
        const size_t pairs = counts_.size() / 2;
        for (size_t p = 0; p < pairs; ++p) {
            for (int r = 0; r < rows_; ++r)
                sums_[p * size_t(rows_) + size_t(r)] =
                    sums_[2 * p * size_t(rows_) + size_t(r)] + sums_[(2 * p + 1) * size_t(rows_) + size_t(r)];
            counts_[p] = counts_[2 * p] + counts_[2 * p + 1];
        }
        counts_.resize(pairs);
        sums_.resize(pairs * size_t(rows_));
        perSlot_ *= 2;
    }

    int columns_;
    int rows_;
    int perSlot_ = 1;
    std::vector<int> firstBin_;
    std::vector<float> sums_;
    std::vector<int> counts_;
};

} // namespace

int SpectrumAnalysis::blockSizeFor(double sampleRate) {
    int size = 256;
    while (size < 16384 && size < sampleRate / 12)
        size *= 2;
    return size;
}

std::optional<SpectrumAnalysis> SpectrumAnalysis::run(const QString& path, const Options& options) {
    AudioDecoder::Options decoderOptions;
    decoderOptions.channels = AudioDecoder::Channels::source;
    decoderOptions.isCancelled = options.isCancelled;
    auto created = AudioDecoder::create(path, decoderOptions);
    if (!created) return std::nullopt;
    std::unique_ptr<AudioDecoder> decoder = std::move(created).value();
    const double rate = decoder->format().sampleRate;
    const int channels = decoder->format().channelCount;
    if (!(rate > 0) || channels < 1) return std::nullopt;

    SpectrumAnalysis result;
    result.sampleRate = rate;
    const int n = blockSizeFor(rate);
    result.blockSize = n;
    // A short file overlaps its blocks so that the spectrogram still gets about `columns` of them.
    const double expectedSamples = decoder->duration() * rate;
    const int columns = std::max(1, options.columns);
    result.hop = expectedSamples > 0 ? std::clamp(int(expectedSamples / columns), n / 4, n) : n;
    // A long file analyses every other block: each column then still gets one block or more, the
    // long-term spectrum rests on half the file's blocks, and the pass costs half as much on top of
    // decoding.
    if (expectedSamples / n / columns >= 2) result.hop = 2 * n;
    const int bins = n / 2 + 1;
    result.longTerm.assign(size_t(bins), 0.0);
    result.bandsPerBlock = std::max(1, int(rate / 2 / bandHertz));
    const int binsPerBand = std::max(1, int(std::lround(bandHertz / (rate / n))));

    RealFFT fft(n);
    std::vector<float> window(static_cast<size_t>(n));
    double windowSum = 0;
    for (int i = 0; i < n; ++i) {
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
        windowSum += window[size_t(i)];
    }
    // A full-scale sine centred on a bin reads power 1.
    const float scale = float(4.0 / (windowSum * windowSum));
    std::vector<float> power(static_cast<size_t>(bins));
    SlotGrid grid(columns, std::max(1, options.rows), bins);
    constexpr qint64 keptBlockLimit = 4096;

    std::vector<float> pending; // mixed samples not yet consumed by a block
    size_t start = 0;
    auto analyseBlock = [&](const float* samples) {
        float* in = fft.input();
        for (int i = 0; i < n; ++i)
            in[i] = samples[i] * window[size_t(i)];
        fft.transform();
        const std::complex<float>* out = fft.output();
        for (int k = 0; k < bins; ++k) {
            const float p = std::norm(out[k]) * scale;
            power[size_t(k)] = p;
            result.longTerm[size_t(k)] += p;
        }
        grid.add(power);
        if (result.blocks % result.bandBlockStride == 0) {
            if (result.keptBlocks() == keptBlockLimit) {
                // Keep every second block from here on, and thin out the ones kept so far alike.
                const qint64 kept = result.keptBlocks();
                for (qint64 b = 0; b < kept / 2; ++b)
                    std::copy_n(result.bandLevels.begin() + b * 2 * result.bandsPerBlock,
                                result.bandsPerBlock, result.bandLevels.begin() + b * result.bandsPerBlock);
                result.bandLevels.resize(size_t(kept / 2 * result.bandsPerBlock));
                result.bandBlockStride *= 2;
            }
            if (result.blocks % result.bandBlockStride == 0)
                for (int band = 0; band < result.bandsPerBlock; ++band) {
                    const int from = std::min(bins - 1, band * binsPerBand);
                    const int to = std::min(bins, from + binsPerBand);
                    double sum = 0;
                    for (int k = from; k < to; ++k)
                        sum += power[size_t(k)];
                    result.bandLevels.push_back(float(decibels(sum / std::max(1, to - from))));
                }
        }
        ++result.blocks;
    };

    result.sixteenBitValues = options.checkSixteenBitValues;
    std::shared_ptr<PCMBuffer> buffer;
    while ((buffer = decoder->nextBuffer(65536, std::move(buffer)))) {
        if (options.isCancelled && options.isCancelled()) return std::nullopt;
        const int frames = buffer->frameLength();
        for (int c = 0; result.sixteenBitValues && c < channels; ++c) {
            const float* samples = buffer->channel(c);
            for (int i = 0; i < frames; ++i) {
                // Exact in float: a 24-bit sample has 24 significant bits at most.
                const float scaled = samples[i] * 32768.0f;
                if (scaled != float(int(scaled))) {
                    result.sixteenBitValues = false;
                    break;
                }
                if (scaled != 0.0f) ++result.nonZeroSamples;
            }
        }
        // Mix into the pending samples.
        const size_t at = pending.size();
        pending.resize(at + size_t(frames));
        const float gain = 1.0f / float(channels);
        std::copy_n(buffer->channel(0), frames, pending.begin() + at);
        for (int c = 1; c < channels; ++c) {
            const float* samples = buffer->channel(c);
            for (int i = 0; i < frames; ++i)
                pending[at + size_t(i)] += samples[i];
        }
        if (channels > 1)
            for (int i = 0; i < frames; ++i)
                pending[at + size_t(i)] *= gain;
        while (start <= pending.size() && pending.size() - start >= size_t(n)) {
            analyseBlock(pending.data() + start);
            start += size_t(result.hop);
        }
        // With every other block analysed the next block may start past what has been decoded.
        const size_t consumed = std::min(start, pending.size());
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(consumed));
        start -= consumed;
    }
    if (options.isCancelled && options.isCancelled()) return std::nullopt;
    // A file shorter than one block: zero-padded into one block.
    if (result.blocks == 0) {
        if (pending.empty()) return std::nullopt;
        pending.resize(size_t(n), 0.0f);
        analyseBlock(pending.data());
    }
    for (auto& p : result.longTerm)
        p /= double(result.blocks);
    result.spectrogram = grid.finish(rate, result.hop / rate);
    return result;
}

} // namespace auralens
