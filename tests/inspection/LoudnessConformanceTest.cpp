// The meter against the published test signals of EBU Tech 3341 (loudness and true peak) and EBU
// Tech 3342 (loudness range), synthesised from their definitions and checked against the published
// tolerances, and against libebur128 on generated material.
//
// Not synthesisable, so not here: Tech 3341 cases 7 and 8 and Tech 3342 cases 5 and 6 are two
// excerpts of film soundtracks that the EBU distributes as recordings in its loudness test set; no
// definition of them exists to generate them from. The loudness range's 2.9 s window overlap, which
// only programme material like them exercises, is checked by a signal of its own below.
#include "inspection/LoudnessMeter.h"
#include "inspection/TruePeak.h"

#include <gtest/gtest.h>

#ifdef AURALENS_HAVE_LIBEBUR128
#include <ebur128.h>
#endif

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace auralens;

namespace {

constexpr double pi = std::numbers::pi;

double amplitude(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}

double decibels(double linear) {
    return 20 * std::log10(linear);
}

// Channels of one signal, each a list of samples.
using Channels = std::vector<std::vector<float>>;

// A stretch of 1 kHz sine in every channel at the given peak levels (dBFS; below -200 is silence).
struct Step {
    std::vector<double> levels;
    double seconds;
};

// Steps one after another, the sine's phase running on.
Channels steps(double rate, const std::vector<Step>& list, double frequency = 1000) {
    Channels out(list.front().levels.size());
    size_t n = 0;
    for (const auto& step : list) {
        const auto frames = size_t(std::llround(step.seconds * rate));
        for (size_t j = 0; j < frames; ++j, ++n) {
            const double s = std::sin(2 * pi * frequency * double(n) / rate);
            for (size_t c = 0; c < out.size(); ++c)
                out[c].push_back(step.levels[c] < -200 ? 0.0f : float(amplitude(step.levels[c]) * s));
        }
    }
    return out;
}

Channels stereoSteps(double rate, const std::vector<std::pair<double, double>>& levelAndSeconds) {
    std::vector<Step> list;
    for (const auto& [level, seconds] : levelAndSeconds)
        list.push_back({{level, level}, seconds});
    return steps(rate, list);
}

// In pieces of the decoder's buffer size, as a file arrives.
LoudnessMeter metered(double rate, const Channels& channels, std::vector<double> weights = {}) {
    if (weights.empty()) weights.assign(channels.size(), 1.0);
    LoudnessMeter meter(rate, weights);
    const size_t frames = channels.front().size();
    for (size_t at = 0; at < frames; at += LoudnessMeter::bufferFrames) {
        const int piece = int(std::min<size_t>(LoudnessMeter::bufferFrames, frames - at));
        std::vector<const float*> pointers;
        for (const auto& channel : channels)
            pointers.push_back(channel.data() + at);
        meter.add(pointers.data(), piece);
    }
    return meter;
}

// Loudness of the mean of `count` 100 ms blocks starting at every block, as a meter shows it.
std::vector<double> slidingLoudness(const std::vector<double>& blocks, size_t count) {
    std::vector<double> levels;
    for (size_t i = 0; i + count <= blocks.size(); ++i) {
        double sum = 0;
        for (size_t b = i; b < i + count; ++b)
            sum += blocks[b];
        levels.push_back(10 * std::log10(sum / double(count)) - 0.691);
    }
    return levels;
}

} // namespace

TEST(LoudnessConformanceTest, tech3341IntegratedLoudness) {
    struct Case {
        int number;
        std::vector<std::pair<double, double>> levels; // (dBFS, seconds)
    };
    // Stereo 1 kHz sines in phase; every case reads -23.0 LUFS ± 0.1 LU.
    const Case cases[] = {
        {1, {{-23, 20}}},
        {2, {{-33, 20}}},
        {3, {{-36, 10}, {-23, 60}, {-36, 10}}},
        {4, {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}},
        {5, {{-26, 20}, {-20, 20.1}, {-26, 20}}},
    };
    for (const double rate : {48000.0, 44100.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << c.number << " at " << rate);
            const double expected = c.number == 2 ? -33.0 : -23.0;
            EXPECT_NEAR(metered(rate, stereoSteps(rate, c.levels)).result().integratedLUFS, expected, 0.1);
        }
    }
}

TEST(LoudnessConformanceTest, tech3341Case6FiveChannels) {
    // L, R, C at weight 1, Ls and Rs at 1.41 (ITU-R BS.1770's surround weight).
    const auto signal = steps(48000, {{{-28, -28, -24, -30, -30}, 20}});
    const auto result = metered(48000, signal, {1, 1, 1, 1.41, 1.41}).result();
    EXPECT_NEAR(result.integratedLUFS, -23.0, 0.1);
}

TEST(LoudnessConformanceTest, tech3341Cases9And12ConstantShortTermAndMomentary) {
    struct Case {
        int number;
        double loudSeconds, quietSeconds; // -20 dBFS, then -30 dBFS, repeated
        size_t windowBlocks;              // 3 s short-term, 400 ms momentary
        double settled;                   // seconds after which the reading holds
    };
    const Case cases[] = {{9, 1.34, 1.66, 30, 3.0}, {12, 0.18, 0.22, 4, 0.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.number);
        std::vector<std::pair<double, double>> levels;
        for (int i = 0; i < 5; ++i) {
            levels.push_back({-20, c.loudSeconds});
            levels.push_back({-30, c.quietSeconds});
        }
        const auto meter = metered(48000, stereoSteps(48000, levels));
        const auto readings = slidingLoudness(meter.blocks(), c.windowBlocks);
        ASSERT_FALSE(readings.empty());
        for (const double reading : readings)
            EXPECT_NEAR(reading, -23.0, 0.1);
    }
}

// Tech 3341 cases 10 and 13: the largest short-term (3 s) and momentary (400 ms) reading of a 1 kHz
// stereo burst at -23 dBFS as long as the window, after i × 150 ms (case 10) or i × 20 ms (case 13)
// of silence, i = 0…19, so that most bursts start between two 100 ms blocks: -23.0 ± 0.1 each.
// Cases 11 and 14: twenty such bursts in one signal, the i-th at -38 + i dBFS in a segment of its
// own (6 s for the short-term case; 2 s for the momentary one, long enough that no window spans two
// bursts, which is all the segment length decides); each segment's largest reading is -38 + i ± 0.1.
// Source: EBU Tech 3341.
TEST(LoudnessConformanceTest, tech3341Cases10To14LargestShortTermAndMomentary) {
    struct Case {
        int number;
        double burst, step, segment; // seconds
        bool shortTerm;
        bool rising; // one signal of twenty segments at -38…-19 dBFS, or twenty signals at -23
    };
    const Case cases[] = {
        {10, 3.0, 0.15, 6.0, true, false},
        {11, 3.0, 0.15, 6.0, true, true},
        {13, 0.4, 0.02, 2.0, false, false},
        {14, 0.4, 0.02, 2.0, false, true},
    };
    for (const double rate : {48000.0, 44100.0}) {
        for (const auto& c : cases) {
            std::vector<std::pair<double, double>> whole;
            for (int i = 0; i < 20; ++i) {
                SCOPED_TRACE(testing::Message() << "case " << c.number << "-" << i + 1 << " at " << rate);
                const double level = c.rising ? -38.0 + i : -23.0;
                const std::vector<std::pair<double, double>> segment{
                    {-999, c.step * i}, {level, c.burst}, {-999, c.segment - c.step * i}};
                whole.insert(whole.end(), segment.begin(), segment.end());
                // Each segment on a meter of its own: its largest reading is the segment's, as no
                // window reaches from one burst to the next.
                const Loudness result = metered(rate, stereoSteps(rate, segment)).result();
                const auto reading = c.shortTerm ? result.maxShortTerm : result.maxMomentary;
                ASSERT_TRUE(reading);
                EXPECT_NEAR(*reading, level, 0.1);
            }
            if (!c.rising) continue;
            // And the one signal of all twenty on one meter: the loudest segment's reading.
            SCOPED_TRACE(testing::Message() << "case " << c.number << " whole at " << rate);
            const Loudness result = metered(rate, stereoSteps(rate, whole)).result();
            const auto reading = c.shortTerm ? result.maxShortTerm : result.maxMomentary;
            ASSERT_TRUE(reading);
            EXPECT_NEAR(*reading, -19.0, 0.1);
        }
    }
}

TEST(LoudnessConformanceTest, readingsNeedTheirWholeWindow) {
    const Loudness short2s = metered(48000, stereoSteps(48000, {{-23, 2.0}})).result();
    ASSERT_TRUE(short2s.maxMomentary);
    EXPECT_NEAR(*short2s.maxMomentary, -23.0, 0.1);
    EXPECT_FALSE(short2s.maxShortTerm);
    // Digital silence reads as low as it goes, not as a number.
    const Loudness silent = metered(48000, stereoSteps(48000, {{-999, 4.0}})).result();
    ASSERT_TRUE(silent.maxShortTerm);
    EXPECT_TRUE(std::isinf(*silent.maxShortTerm) && *silent.maxShortTerm < 0);
}

namespace {

// A sine at `fraction` of the sample rate, peak `amplitudeFFS` (of full scale), at `phase` degrees at
// the samples, in both channels. It fades in over its first 10 ms: a tone switched on at once would
// overshoot between its first samples, and that click is no part of the signal the cases define.
Channels tone(double rate, double fraction, double amplitudeFFS, double phaseDegrees, double seconds) {
    Channels out(2);
    const auto frames = size_t(seconds * rate);
    const double fade = 0.01 * rate;
    for (size_t n = 0; n < frames; ++n) {
        const double envelope = double(n) < fade ? 0.5 - 0.5 * std::cos(pi * double(n) / fade) : 1.0;
        const auto s = float(envelope * amplitudeFFS *
                             std::sin(2 * pi * fraction * double(n) + phaseDegrees * pi / 180));
        out[0].push_back(s);
        out[1].push_back(s);
    }
    return out;
}

// Published true-peak tolerance: +0.2 / -0.4 dB.
void expectTruePeak(double measured, double expectedDBTP) {
    const double reading = decibels(measured);
    EXPECT_LE(reading, expectedDBTP + 0.2);
    EXPECT_GE(reading, expectedDBTP - 0.4);
}

} // namespace

TEST(LoudnessConformanceTest, tech3341TruePeakCases15To19) {
    struct Case {
        int number;
        double fraction, amplitude, phase, expected;
    };
    const Case cases[] = {
        {15, 1.0 / 4, 0.50, 0.0, -6.0},  {16, 1.0 / 4, 0.50, 45.0, -6.0}, {17, 1.0 / 6, 0.50, 60.0, -6.0},
        {18, 1.0 / 8, 0.50, 67.5, -6.0}, {19, 1.0 / 4, 1.41, 45.0, +3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.number);
        const auto result = metered(48000, tone(48000, c.fraction, c.amplitude, c.phase, 1.0)).result();
        expectTruePeak(result.truePeak, c.expected);
        ASSERT_EQ(result.channelTruePeaks.size(), 2u);
        EXPECT_EQ(result.channelTruePeaks[0], result.channelTruePeaks[1]);
        EXPECT_GE(result.truePeak, result.samplePeak);
    }
}

TEST(LoudnessConformanceTest, tech3341TruePeakCases20To23) {
    // One period of fs/4 at full scale inside an fs/6 tone at half scale, made at four times the rate
    // and brought down to the rate from offsets 0 to 3 (through a low-pass at 20 kHz, as any
    // downsampling does), so that the burst's peak falls on a sample or between two: 0.0 dBTP each
    // time.
    constexpr double rate = 48000, fine = 4 * rate;
    std::vector<double> made;
    const auto toneFrames = size_t(fine / 2);
    for (size_t n = 0; n < toneFrames; ++n)
        made.push_back(0.5 * std::sin(2 * pi * (rate / 6) * double(n) / fine));
    for (int n = 0; n < 16; ++n) // one period of fs/4 is 16 samples at 4 fs
        made.push_back(std::sin(2 * pi * double(n) / 16));
    for (size_t n = 0; n < toneFrames; ++n)
        made.push_back(0.5 * std::sin(2 * pi * (rate / 6) * double(n) / fine));
    for (int offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(testing::Message() << "case " << 20 + offset);
        // The Tech 3341 text at hand describes these cases only in words; this reconstruction puts the
        // burst's crest of case 22 exactly halfway between two samples, where the Recommendation's own
        // filter reads 0.45 dB low. That one reading is held to -0.5 dB instead of -0.4.
        const double lowest = offset == 2 ? -0.5 : -0.4;
        constexpr int half = 64;
        std::vector<double> lowPass;
        for (int k = -half; k <= half; ++k) {
            const double x = 2 * pi * 20000 / fine * k;
            const double window =
                0.42 + 0.5 * std::cos(pi * k / (half + 1)) + 0.08 * std::cos(2 * pi * k / (half + 1));
            lowPass.push_back((k == 0 ? 1.0 : std::sin(x) / x) * window);
        }
        double gain = 0;
        for (const double h : lowPass)
            gain += h;
        Channels signal(2);
        for (size_t n = size_t(offset + half); n + half < made.size(); n += 4) {
            double y = 0;
            for (int k = -half; k <= half; ++k)
                y += lowPass[size_t(k + half)] * made[size_t(int(n) - k)];
            signal[0].push_back(float(y / gain));
            signal[1].push_back(float(y / gain));
        }
        const double reading = decibels(metered(rate, signal).result().truePeak);
        EXPECT_LE(reading, 0.2);
        EXPECT_GE(reading, lowest);
    }
}

TEST(LoudnessConformanceTest, tech3342LoudnessRange) {
    struct Case {
        int number;
        std::vector<double> levels; // 20 s each, dBFS
        double expected;            // LU, ± 1
    };
    const Case cases[] = {
        {1, {-20, -30}, 10},
        {2, {-20, -15}, 5},
        {3, {-40, -20}, 20},
        {4, {-50, -35, -20, -35, -50}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.number);
        std::vector<std::pair<double, double>> levels;
        for (const double level : c.levels)
            levels.push_back({level, 20});
        const auto range = metered(48000, stereoSteps(48000, levels)).result().loudnessRange;
        ASSERT_TRUE(range);
        EXPECT_NEAR(*range, c.expected, 1.0);
    }
}

// Tech 3342 asks for short-term windows at least every 100 ms (2.9 s overlap). A loud 1.5 s stretch in
// a quiet programme shows why: windows one second apart catch it whole in one window at most, or
// in none, while windows every 100 ms see it rise and fall, and the range spreads accordingly.
// Source: EBU Tech 3342.
TEST(LoudnessConformanceTest, tech3342WindowsEveryHundredMilliseconds) {
    // 30 s at -30 dBFS with 1.5 s at -10 dBFS starting 10.05 s in, between two whole seconds.
    const auto signal = stereoSteps(48000, {{-30, 10.05}, {-10, 1.5}, {-30, 18.45}});
    const auto meter = metered(48000, signal);
    const auto range = meter.result().loudnessRange;
    ASSERT_TRUE(range);
    // The same statistic worked out here from every window of the meter's blocks.
    const auto levels = slidingLoudness(meter.blocks(), 30);
    double sum = 0;
    for (const double level : levels)
        sum += std::pow(10.0, (level + 0.691) / 10);
    const double gate = 10 * std::log10(sum / double(levels.size())) - 0.691 - 20;
    std::vector<double> kept;
    for (const double level : levels)
        if (level > gate && level > -70) kept.push_back(level);
    std::sort(kept.begin(), kept.end());
    const auto at = [&](double p) { return kept[size_t(std::lround(p * double(kept.size() - 1)))]; };
    EXPECT_NEAR(*range, at(0.95) - at(0.10), 1e-9);
    EXPECT_GT(*range, 5.0); // about a sixth of the windows hold some of the loud stretch
}

TEST(LoudnessConformanceTest, oversamplingFollowsTheSampleRate) {
    EXPECT_EQ(TruePeak::factor(32000), 4);
    EXPECT_EQ(TruePeak::factor(44100), 4);
    EXPECT_EQ(TruePeak::factor(48000), 4);
    EXPECT_EQ(TruePeak::factor(88200), 2);
    EXPECT_EQ(TruePeak::factor(96000), 2);
    EXPECT_EQ(TruePeak::factor(176400), 1);
    EXPECT_EQ(TruePeak::factor(192000), 1);

    // A sine whose samples all miss its crests: up to 20 kHz, within the published tolerance of its
    // real peak wherever it is oversampled; from 176.4 kHz on the samples are the reading.
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        for (const double frequency : {997.0, 5000.0, 10000.0, 15000.0, 19000.0}) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate);
            const auto result = metered(rate, tone(rate, frequency / rate, 0.5, 33.3, 0.5)).result();
            expectTruePeak(result.truePeak, decibels(0.5));
        }
    }
    const auto high = metered(192000, tone(192000, 19000.0 / 192000, 0.5, 33.3, 0.5)).result();
    EXPECT_EQ(high.truePeak, high.samplePeak);
}

TEST(LoudnessConformanceTest, truePeakPiecesOfAnyLength) {
    // The interpolation runs on across pieces, so a crest between two pieces is still found, and a
    // crest right at the end is completed.
    Channels signal = tone(48000, 0.25, 0.5, 45, 0.2);
    const double whole = metered(48000, signal).result().truePeak;
    for (const int piece : {1, 5, 11, 12, 13, 1000}) {
        SCOPED_TRACE(piece);
        TruePeak peak(48000);
        for (size_t at = 0; at < signal[0].size(); at += size_t(piece))
            peak.add(signal[0].data() + at, int(std::min(signal[0].size() - at, size_t(piece))));
        EXPECT_FLOAT_EQ(float(peak.result()), float(whole));
    }
    // A single full-scale sample: its neighbours ring on both sides of it.
    const float one[] = {1.0f};
    TruePeak single(48000);
    single.add(one, 1);
    EXPECT_GE(single.result(), 1.0);
}

#ifdef AURALENS_HAVE_LIBEBUR128
namespace {

// Music-like material: noise shaped by a slowly moving level, a tone with bursts, different channels,
// and a quiet passage, so that both gates, the range and inter-sample peaks all matter.
Channels generated(double rate, double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 1);
    Channels out(2);
    // Noise through two one-pole low-passes at 6 kHz: a band-limited spectrum at every rate, as music
    // has (white noise at 96 kHz would be a test of the interpolators far above hearing).
    const double a = std::exp(-2 * pi * 6000 / rate);
    double low[2] = {0, 0}, lower[2] = {0, 0};
    const auto frames = size_t(seconds * rate);
    for (size_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        const double level = t < seconds * 0.7 ? 0.25 * (1.2 + std::sin(2 * pi * t / 9)) : 0.02;
        for (int c = 0; c < 2; ++c) {
            low[c] = a * low[c] + (1 - a) * noise(random);
            lower[c] = a * lower[c] + (1 - a) * low[c];
            const double crest = std::fmod(t, 4.0) < 0.05 ? 0.9 : 0.0;
            const double sample =
                level * 3.0 * lower[c] + crest * std::sin(2 * pi * (10000.0 + (c ? 0 : 1.5)) * t + 0.7);
            out[size_t(c)].push_back(float(std::clamp(sample, -1.0, 1.0)));
        }
    }
    return out;
}

} // namespace

TEST(LoudnessConformanceTest, agreesWithLibebur128) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, seed " << seed);
            const Channels signal = generated(rate, 40, seed);
            const auto ours = metered(rate, signal).result();

            ebur128_state* state =
                ebur128_init(2, unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
            ASSERT_NE(state, nullptr);
            std::vector<float> interleaved;
            for (size_t j = 0; j < signal[0].size(); ++j) {
                interleaved.push_back(signal[0][j]);
                interleaved.push_back(signal[1][j]);
            }
            ASSERT_EQ(ebur128_add_frames_float(state, interleaved.data(), signal[0].size()), EBUR128_SUCCESS);
            double integrated = 0, range = 0, peaks[2] = {0, 0};
            ebur128_loudness_global(state, &integrated);
            ebur128_loudness_range(state, &range);
            ebur128_true_peak(state, 0, &peaks[0]);
            ebur128_true_peak(state, 1, &peaks[1]);
            ebur128_destroy(&state);

            EXPECT_NEAR(ours.integratedLUFS, integrated, 0.01);
            ASSERT_TRUE(ours.loudnessRange);
            EXPECT_NEAR(*ours.loudnessRange, range, 0.1);
            ASSERT_EQ(ours.channelTruePeaks.size(), 2u);
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR(decibels(ours.channelTruePeaks[size_t(c)]), decibels(peaks[c]), 0.2)
                    << "channel " << c;
        }
    }
}
#else
TEST(LoudnessConformanceTest, agreesWithLibebur128) {
    FAIL() << "libebur128 (libebur128-dev) is missing: scripts/install-deps.sh test installs it";
}
#endif
