#pragma once

#include "inspection/Spectrogram.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace auralens {

// One decoding pass over a file that gathers what both the lossless check and the spectrogram need:
// the long-term spectrum, a coarse spectrum of every analysed block (to see content come and go in
// a band), whether every sample would fit in 16 bits, and the spectrogram grid.
//
// The channels are averaged into one signal and cut into blocks of `blockSize` samples (about a
// tenth of a second: 10.8 Hz apart at 44.1 kHz), each weighted with a periodic Hann window. Blocks
// follow each other without overlap unless the file is too short to give the spectrogram its
// columns, in which case they overlap by up to three quarters; a file long enough to give every
// column two blocks or more analyses every other block.
struct SpectrumAnalysis {
    struct Options {
        // The spectrogram's size in slots and frequency rows. Between `columns` and twice as many
        // slots come out of a long file; a short one gives one slot per block.
        int columns = 1024;
        int rows = 512;
        // Whether to look at every sample for `sixteenBitValues` (worth it for deeper files only).
        bool checkSixteenBitValues = false;
        // Asked once per decoded buffer; true stops the pass (no result).
        std::function<bool()> isCancelled;
    };

    double sampleRate = 0;
    int blockSize = 0;
    int hop = 0;
    qint64 blocks = 0;
    // Mean power of each of the blockSize / 2 + 1 frequencies (a full-scale sine reads 1).
    std::vector<double> longTerm;
    double binHertz() const { return blockSize > 0 ? sampleRate / blockSize : 0; }

    // Per kept block, the level in dB of each band of `bandHertz`; long files keep every second,
    // fourth … block (`bandBlockStride`) so that the list stays short.
    static constexpr double bandHertz = 250;
    int bandsPerBlock = 0;
    int bandBlockStride = 1;
    std::vector<float> bandLevels;
    qint64 keptBlocks() const { return bandsPerBlock > 0 ? qint64(bandLevels.size()) / bandsPerBlock : 0; }
    float bandLevel(qint64 block, int band) const { return bandLevels[size_t(block * bandsPerBlock + band)]; }

    // With checkSixteenBitValues: every sample a multiple of 2^-15 (what a 16-bit source gives), among
    // `nonZeroSamples` that are not 0 (counted until a sample shows otherwise).
    bool sixteenBitValues = false;
    qint64 nonZeroSamples = 0;

    Spectrogram spectrogram;

    // Decodes the whole file (long-running; never on the main thread). None when the file cannot be
    // decoded, holds no samples, or the pass was cancelled; a read error part-way analyses what came
    // before it.
    static std::optional<SpectrumAnalysis> run(const QString& path, const Options& options);

    // The block size for a sample rate: a power of two of about a tenth of a second.
    static int blockSizeFor(double sampleRate);
};

} // namespace auralens
