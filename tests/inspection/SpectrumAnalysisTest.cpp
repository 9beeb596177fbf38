#include "inspection/SpectrumAnalysis.h"
#include "decoding/RealFFT.h"

#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace auralens;

namespace {

// Three seconds: a 5 kHz sine on the left, a sweep from 200 Hz to 18 kHz on the right, quiet noise
// on both; 16 bits at 44.1 kHz.
QString sweepWav() {
    const QString path =
        QDir(test::scratchFolder(QStringLiteral("spectrum"))).filePath(QStringLiteral("sweep.wav"));
    if (QFile::exists(path)) return path;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 0.001);
    constexpr double rate = 44100, seconds = 3;
    test::writeAll(path, test::plainWav(2, int(rate), qint64(rate * seconds), [&](int channel, qint64 frame) {
                       const double t = frame / rate;
                       const double tone = channel == 0
                                               ? 0.5 * std::sin(2 * std::numbers::pi * 5000 * t)
                                               : 0.3 * std::sin(2 * std::numbers::pi *
                                                                (200 * t + (17800 / seconds / 2) * t * t));
                       return tone + noise(random);
                   }));
    return path;
}

std::vector<double> readDoubles(const QString& path) {
    const QByteArray bytes = test::readAll(path);
    std::vector<double> values(size_t(bytes.size()) / sizeof(double));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(double));
    return values;
}

TEST(RealFFT, MatchesTheDefinitionOfTheDft) {
    constexpr int n = 64;
    RealFFT fft(n);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = std::sin(i * 0.37) + 0.25 * std::cos(i * 1.9) + (i % 5) * 0.1;
    for (int i = 0; i < n; ++i)
        fft.input()[i] = float(x[size_t(i)]);
    fft.transform();
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> expected;
        for (int i = 0; i < n; ++i)
            expected += x[size_t(i)] * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
        EXPECT_NEAR(fft.output()[k].real(), expected.real(), 1e-4) << k;
        EXPECT_NEAR(fft.output()[k].imag(), expected.imag(), 1e-4) << k;
    }
    EXPECT_THROW(RealFFT(100), std::invalid_argument);
}

// The grid and the long-term spectrum against numpy's FFT on the same decoded samples, with slots
// merged (more blocks than twice the columns) and rows that group bins.
TEST(SpectrumAnalysis, AgreesWithAnIndependentComputation) {
    const QString wav = sweepWav();
    SpectrumAnalysis::Options options;
    options.columns = 6;
    options.rows = 100;
    const auto analysis = SpectrumAnalysis::run(wav, options);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->blockSize, 4096);
    // Five blocks per column: every other block.
    EXPECT_EQ(analysis->hop, 8192);
    EXPECT_EQ(analysis->blocks, (132300 - 4096) / 8192 + 1);
    const Spectrogram& grid = analysis->spectrogram;
    const int perSlot = int(std::lround(grid.slotSeconds * analysis->sampleRate / analysis->hop));
    EXPECT_EQ(perSlot, 2); // 16 blocks: merged once to stay within 12 slots
    EXPECT_EQ(grid.slots, 8);
    EXPECT_EQ(grid.rows, 100);

    const QString dir = test::scratchFolder(QStringLiteral("spectrum"));
    const QString raw = QDir(dir).filePath(QStringLiteral("sweep.f32"));
    test::checkedRun(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-i"), wav, QStringLiteral("-f"), QStringLiteral("f32le"), raw});
    const QString gridOut = QDir(dir).filePath(QStringLiteral("grid.f64")),
                  longOut = QDir(dir).filePath(QStringLiteral("long.f64"));
    test::checkedRun(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(AURALENS_SOURCE_DIR "/tests/inspection/spectrum_reference.py"), raw,
                      QStringLiteral("2"), QString::number(analysis->blockSize),
                      QString::number(analysis->hop), QString::number(grid.rows), QString::number(perSlot),
                      gridOut, longOut});
    const auto reference = readDoubles(gridOut);
    ASSERT_EQ(reference.size(), size_t(grid.slots) * size_t(grid.rows));
    int compared = 0;
    for (int s = 0; s < grid.slots; ++s)
        for (int r = 0; r < grid.rows; ++r) {
            const double expected = reference[size_t(s) * size_t(grid.rows) + size_t(r)];
            // Float and double agree to within a hundredth of a dB well above the rounding noise.
            if (expected < -110) continue;
            EXPECT_NEAR(grid.at(s, r), expected, 0.02) << "slot " << s << " row " << r;
            ++compared;
        }
    EXPECT_GT(compared, grid.slots * grid.rows / 2);

    const auto longTerm = readDoubles(longOut);
    ASSERT_EQ(longTerm.size(), analysis->longTerm.size());
    for (size_t k = 1; k < longTerm.size(); ++k) {
        if (longTerm[k] > 1e-11) {
            EXPECT_NEAR(10 * std::log10(analysis->longTerm[k]), 10 * std::log10(longTerm[k]), 0.02) << k;
        }
    }
    // The sine reads about 20·log10(0.5 / 2) = −12 dB (averaged into the mono mix) at its bin.
    const size_t bin = size_t(std::lround(5000 / analysis->binHertz()));
    double strongest = 0;
    for (size_t k = bin - 2; k <= bin + 2; ++k)
        strongest = std::max(strongest, analysis->longTerm[k]);
    EXPECT_NEAR(10 * std::log10(strongest), -12.04, 1.5);
}

TEST(SpectrumAnalysis, ShortFilesOverlapTheirBlocksAndLongOnesKeepFewSlots) {
    const QString wav = sweepWav();
    SpectrumAnalysis::Options options;
    options.columns = 200;
    const auto shortOne = SpectrumAnalysis::run(wav, options);
    ASSERT_TRUE(shortOne);
    EXPECT_EQ(shortOne->hop, 4096 / 4); // 132300 / 200 samples per column is less than a quarter block
    EXPECT_EQ(shortOne->blocks, (132300 - 4096) / 1024 + 1);
    EXPECT_EQ(shortOne->spectrogram.slots, shortOne->blocks);
    EXPECT_NEAR(shortOne->spectrogram.duration(), 3.0, 0.1);
    // Under two blocks per column: every block.
    options.columns = 20;
    const auto dense = SpectrumAnalysis::run(wav, options);
    ASSERT_TRUE(dense);
    EXPECT_EQ(dense->hop, 4096);
    EXPECT_EQ(dense->blocks, 132300 / 4096);
    EXPECT_EQ(dense->spectrogram.slots, 32);
    const QString none = QDir(test::scratchDirectory()).filePath(QStringLiteral("missing.flac"));
    EXPECT_FALSE(SpectrumAnalysis::run(none, options));
    options.isCancelled = [] { return true; };
    EXPECT_FALSE(SpectrumAnalysis::run(wav, options));
}

// The picture: low frequencies at the bottom, the sine a bright line at 5 kHz, silence black.
TEST(Spectrogram, DrawsFrequencyUpwardsInTheColourScale) {
    SpectrumAnalysis::Options options;
    options.columns = 64;
    options.rows = 256;
    const auto analysis = SpectrumAnalysis::run(sweepWav(), options);
    ASSERT_TRUE(analysis);
    const QImage image = analysis->spectrogram.image(300, 220);
    ASSERT_EQ(image.size(), QSize(300, 220));
    const int sineY = int(std::lround(220 - 5000.0 / 22050 * 220));
    int brightest = -1;
    double level = -1;
    for (int y = 0; y < 220; ++y) {
        const double value = qGray(image.pixel(150, y));
        if (value > level) level = value, brightest = y;
    }
    EXPECT_NEAR(brightest, sineY, 2);
    EXPECT_EQ(Spectrogram::colour(-200), qRgb(0, 0, 0));
    EXPECT_EQ(Spectrogram::colour(0), qRgb(255, 255, 200));
    EXPECT_LT(qGray(Spectrogram::colour(-90)), qGray(Spectrogram::colour(-60)));
    EXPECT_TRUE(Spectrogram{}.image(10, 10).isNull());
}

} // namespace
