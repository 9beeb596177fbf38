#include "inspection/LoudnessMeter.h"
#include "inspection/CancelToken.h"
#include "inspection/KWeighting.h"
#include "support/Localizer.h"

#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace auralens;
using auralens::test::ffmpegGenerated;
using auralens::test::toneInput;

namespace {

// One stretch of a synthesised signal: a sine per channel (amplitude 0 for silence).
struct Segment {
    double seconds;
    double leftAmplitude;
    double rightAmplitude;
    double frequency = 1000;
};

struct Signal {
    std::vector<float> left, right;
};

Signal synthesise(double sampleRate, const std::vector<Segment>& segments) {
    Signal s;
    for (const auto& segment : segments) {
        const auto frames = size_t(std::llround(segment.seconds * sampleRate));
        for (size_t n = 0; n < frames; ++n) {
            const double phase =
                std::sin(2 * std::numbers::pi * segment.frequency * double(s.left.size()) / sampleRate);
            s.left.push_back(float(segment.leftAmplitude * phase));
            s.right.push_back(float(segment.rightAmplitude * phase));
        }
    }
    return s;
}

// Fed in pieces the way the decoder delivers them.
Loudness measureSignal(double sampleRate, const Signal& s, int piece = LoudnessMeter::bufferFrames) {
    LoudnessMeter meter(sampleRate);
    for (size_t at = 0; at < s.left.size(); at += size_t(piece)) {
        const int frames = int(std::min(s.left.size() - at, size_t(piece)));
        meter.add(s.left.data() + at, s.right.data() + at, frames);
    }
    return meter.result();
}

double amplitude(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

} // namespace

TEST(KWeightingTest, coefficientsAt48kHzMatchThePublishedFilter) {
    const KWeighting k(48000);
    EXPECT_NEAR(k.pre.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR(k.pre.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR(k.pre.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR(k.pre.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(k.pre.a2, 0.73248077421585, 1e-9);
    EXPECT_EQ(k.rlb.b0, 1.0);
    EXPECT_EQ(k.rlb.b1, -2.0);
    EXPECT_EQ(k.rlb.b2, 1.0);
    EXPECT_NEAR(k.rlb.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(k.rlb.a2, 0.99007225036621, 1e-9);
    EXPECT_EQ(k.pre.z1, 0);
    EXPECT_EQ(k.rlb.z2, 0);
}

TEST(LoudnessMeterTest, referenceLevels) {
    struct Case {
        const char* name;
        Segment tone;
        double lufs;
        double peak;
    } cases[] = {
        {"997 Hz full scale, left only", {10, 1.0, 0.0, 997}, -3.0, 1.0},
        {"997 Hz full scale, both", {10, 1.0, 1.0, 997}, 0.0, 1.0},
        {"1 kHz at -23 dBFS, both", {10, amplitude(-23), amplitude(-23), 1000}, -23.0, amplitude(-23)},
        {"1 kHz at -40 dBFS, right only", {10, 0.0, amplitude(-40), 1000}, -43.0, amplitude(-40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loudness loudness = measureSignal(48000, synthesise(48000, {c.tone}));
        EXPECT_NEAR(loudness.integratedLUFS, c.lufs, 0.1);
        // The peak is of the samples themselves; the K-weighted signal runs about 0.7 dB higher here.
        EXPECT_NEAR(loudness.samplePeak, c.peak, 1e-4 * c.peak);
    }
}

TEST(LoudnessMeterTest, gates) {
    const double rate = 48000;
    const double loud = amplitude(-20);
    // Mean of two halves at -20 and -28 LUFS, both of which pass the relative gate.
    const double bothPass = 10 * std::log10((std::pow(10, -2.0) + std::pow(10, -2.8)) / 2);
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        double lufs;
    } cases[] = {
        // Entirely below the absolute gate: silence, however long.
        {"all at -75", {{20, amplitude(-75), amplitude(-75)}}, minusInfinity},
        {"all at -65", {{20, amplitude(-65), amplitude(-65)}}, -65.0},
        // A loud minute then ten minutes of near-silence: the quiet blocks are dropped by the absolute
        // gate, not averaged in.
        {"loud minute, ten quiet minutes", {{60, loud, loud}, {600, amplitude(-80), amplitude(-80)}}, -20.0},
        // Quiet half at -35, above the absolute gate but below the mean minus 10 LU: dropped.
        {"quiet half below the relative gate",
         {{10, loud, loud}, {10, amplitude(-35), amplitude(-35)}},
         -20.0},
        // Quiet half at -28 clears the relative gate (about -32.4) and pulls the result down.
        {"quiet half above the relative gate",
         {{10, loud, loud}, {10, amplitude(-28), amplitude(-28)}},
         bothPass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loudness loudness = measureSignal(rate, synthesise(rate, c.segments));
        if (std::isinf(c.lufs)) {
            EXPECT_EQ(loudness.integratedLUFS, minusInfinity);
            EXPECT_GT(loudness.samplePeak, 0);
        } else {
            EXPECT_NEAR(loudness.integratedLUFS, c.lufs, 0.1);
        }
    }
}

TEST(LoudnessMeterTest, shortSignalsNeedFourWholeBlocks) {
    const double rate = 44100;
    const double level = amplitude(-20);
    struct Case {
        double seconds;
        size_t blocks;
        bool finite;
    } cases[] = {
        {0.35, 3, false}, {0.399, 3, false}, {0.4, 4, true}, {0.499, 4, true}, {0.5, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Signal s = synthesise(rate, {{c.seconds, level, level}});
        LoudnessMeter meter(rate);
        meter.add(s.left.data(), s.right.data(), int(s.left.size()));
        EXPECT_EQ(meter.blocks().size(), c.blocks);
        const Loudness loudness = meter.result();
        // Even without a loudness, the peak is the real one.
        EXPECT_NEAR(loudness.samplePeak, level, 1e-3 * level);
        if (c.finite)
            EXPECT_NEAR(loudness.integratedLUFS, -20.0, 0.3);
        else
            EXPECT_EQ(loudness.integratedLUFS, minusInfinity);
    }
    // Four blocks make exactly one gating window: the partial fifth block changes nothing but the
    // momentary reading, which slides on in 10 ms pieces into it.
    auto withoutMomentary = [](Loudness loudness) {
        loudness.maxMomentary.reset();
        return loudness;
    };
    EXPECT_EQ(withoutMomentary(measureSignal(rate, synthesise(rate, {{0.4, level, level}}))),
              withoutMomentary(measureSignal(rate, synthesise(rate, {{0.499, level, level}}))));
}

TEST(LoudnessMeterTest, piecesOfAnyLengthGiveTheSameResult) {
    // Filter state and a partly filled block carry across buffers. Runs shorter than the four-lane
    // loop's minimum take the two-lane one, and processors without 256-bit vectors take the plain
    // two-lane loop throughout: within one loop the bits agree however the signal arrives; across
    // loops (fused or separately rounded multiply-adds) the loudness far better than 0.01 LU. One
    // channel runs with a lane of silence, three with a pair and a single.
    struct Restore {
        ~Restore() { KWeightingPair::usePlainLanesOnly(false); }
    } restore;
    const double rate = 44100;
    const Signal s = synthesise(rate, {{3, 0.5, 0.25, 440}, {2, 0.1, 0.3, 3000}, {1, 0.9, 0.05, 50}});
    const std::vector<float> third(s.left.rbegin(), s.left.rend());
    const std::vector<const float*> all = {s.left.data(), s.right.data(), third.data()};
    const std::vector<std::vector<double>> layouts = {{2.0}, {1.0, 1.0}, {1.0, 1.0, 1.41}};
    for (const auto& weights : layouts) {
        SCOPED_TRACE(testing::Message() << weights.size() << " channels");
        const auto measured = [&](int piece) {
            LoudnessMeter meter(rate, weights);
            for (size_t at = 0; at < s.left.size(); at += size_t(piece)) {
                std::vector<const float*> channels;
                for (size_t c = 0; c < weights.size(); ++c)
                    channels.push_back(all[c] + at);
                meter.add(channels.data(), int(std::min(s.left.size() - at, size_t(piece))));
            }
            return meter.result();
        };
        Loudness wholes[2];
        for (bool plain : {false, true}) {
            SCOPED_TRACE(plain ? "plain lanes" : "lanes this processor takes");
            KWeightingPair::usePlainLanesOnly(plain);
            wholes[plain] = measured(int(s.left.size()));
            EXPECT_TRUE(std::isfinite(wholes[plain].integratedLUFS));
            for (int piece : {1, 127, 128, 999, 4410, 4411, 65536}) {
                SCOPED_TRACE(piece);
                EXPECT_EQ(measured(piece), wholes[plain]);
            }
        }
        EXPECT_NEAR(wholes[0].integratedLUFS, wholes[1].integratedLUFS, 1e-9);
        EXPECT_EQ(wholes[0].samplePeak, wholes[1].samplePeak);
        EXPECT_NEAR(wholes[0].samplePeak, 0.9, 1e-4);
    }
}

TEST(LoudnessMeterTest, digitalSilence) {
    const Signal s = synthesise(44100, {{5, 0, 0}});
    const Loudness loudness = measureSignal(44100, s);
    EXPECT_EQ(loudness.integratedLUFS, minusInfinity);
    EXPECT_EQ(loudness.samplePeak, 0);
    EXPECT_EQ(loudness.summary(Localizer::english()), QStringLiteral("silence · true peak -inf dBTP"));

    const Loudness tone = measureSignal(48000, synthesise(48000, {{5, amplitude(-23), amplitude(-23)}}));
    EXPECT_EQ(tone.summary(Localizer::english()),
              QStringLiteral("-23.0 LUFS · true peak -23.0 dBTP · range 0.0 LU"));
}

TEST(LoudnessMeterTest, sameToneSameLoudnessAtEveryRate) {
    // The coefficients follow the rate; a fixed table would be several LU off away from its own
    // rate. Near a low rate's Nyquist frequency the curve bends a little, hence the wider margin at 8 kHz.
    struct Case {
        double frequency, rate, tolerance;
    } cases[] = {
        {997, 8000, 0.1},   {997, 44100, 0.05},  {997, 96000, 0.05},  {440, 44100, 0.05},
        {440, 96000, 0.05}, {2000, 44100, 0.05}, {2000, 96000, 0.05}, {60, 96000, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz at " << c.rate);
        const Segment tone{10, amplitude(-18), amplitude(-18), c.frequency};
        const double reference = measureSignal(48000, synthesise(48000, {tone})).integratedLUFS;
        EXPECT_NEAR(measureSignal(c.rate, synthesise(c.rate, {tone})).integratedLUFS, reference, c.tolerance);
    }
}

TEST(LoudnessMeterTest, measuresAFile) {
    // ffmpeg's sine source is at -18.06 dBFS; copied at full level into both channels, 23 dB down.
    const QStringList tone =
        toneInput(5, 48000, 1, 1000) +
        QStringList{QStringLiteral("-af"), QStringLiteral("volume=-23dB,pan=stereo|c0=c0|c1=c0")};
    const QString path = ffmpegGenerated(QStringLiteral("meter-tone.flac"), tone);
    int queries = 0;
    const auto loudness = LoudnessMeter::measure(path, [&] { return ++queries, false; });
    ASSERT_TRUE(loudness);
    EXPECT_NEAR(loudness->integratedLUFS, -41.06, 0.1);
    EXPECT_NEAR(20 * std::log10(loudness->samplePeak), -41.06, 0.05);
    // Once per buffer of 65,536 frames: 240,000 frames make four.
    EXPECT_EQ(queries, 4);

    // A mono file is heard on both sides at full level: it reads as the same signal copied into both
    // channels (3 LU above the one channel measured alone), and its peak is the file's own.
    const QString mono = ffmpegGenerated(
        QStringLiteral("meter-mono.flac"),
        toneInput(5, 48000, 1, 1000) + QStringList{QStringLiteral("-af"), QStringLiteral("volume=-23dB")});
    const auto monoLoudness = LoudnessMeter::measure(mono, {});
    ASSERT_TRUE(monoLoudness);
    EXPECT_NEAR(monoLoudness->integratedLUFS, loudness->integratedLUFS, 0.01);
    EXPECT_NEAR(20 * std::log10(monoLoudness->samplePeak), -41.06, 0.05);
}

TEST(LoudnessMeterTest, thePairedFilterGivesWhatOneFilterPerChannelGives) {
    // Reference signals through two one-lane filters, the way the meter worked channel by channel, and
    // through the meter's loops (the one this processor takes and the plain one): the same loudness to
    // far better than 0.01 LU.
    struct Restore {
        ~Restore() { KWeightingPair::usePlainLanesOnly(false); }
    } restore;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const Signal s = synthesise(rate, {{3, amplitude(-20), amplitude(-26), 997},
                                           {2, 0.5, 0.01, 60},
                                           {2, amplitude(-40), amplitude(-3), 8000}});
        KWeighting left(rate), right(rate);
        const int block = int(rate / 10);
        std::vector<double> blocks;
        double sum = 0;
        for (size_t j = 0; j < s.left.size(); ++j) {
            const double l = left.step(s.left[j]), r = right.step(s.right[j]);
            sum += l * l + r * r;
            if ((j + 1) % size_t(block) == 0) {
                blocks.push_back(sum / block);
                sum = 0;
            }
        }
        for (bool plain : {false, true}) {
            SCOPED_TRACE(plain ? "plain lanes" : "lanes this processor takes");
            KWeightingPair::usePlainLanesOnly(plain);
            const Loudness paired = measureSignal(rate, s);
            LoudnessMeter meter(rate);
            ASSERT_EQ(meter.blocks().size(), 0u);
            for (size_t at = 0; at < s.left.size(); at += LoudnessMeter::bufferFrames)
                meter.add(s.left.data() + at, s.right.data() + at,
                          int(std::min(s.left.size() - at, size_t(LoudnessMeter::bufferFrames))));
            ASSERT_EQ(meter.blocks().size(), blocks.size());
            for (size_t i = 0; i < blocks.size(); ++i)
                EXPECT_NEAR(meter.blocks()[i], blocks[i], blocks[i] * 1e-12);
            // measureSignal, which the other tests use, gives this meter's result, gates included.
            EXPECT_NEAR(paired.integratedLUFS, meter.result().integratedLUFS, 1e-9);
        }
    }
}

TEST(LoudnessMeterTest, channelsAreWeightedAsBS1770Says) {
    // One tone in a single channel of a six-channel file at a time, and the same tone in all five
    // main channels: front and centre count 1, surrounds 1.41, the low-frequency channel not at all.
    const QStringList tone = toneInput(6, 48000, 1, 1000);
    const auto measured = [&](const QString& name, const QString& pan) {
        const QString path = ffmpegGenerated(name, tone + QStringList{QStringLiteral("-af"), pan});
        const auto loudness = LoudnessMeter::measure(path, {});
        EXPECT_TRUE(loudness) << name.toStdString();
        return loudness.value_or(Loudness{});
    };
    const Loudness left = measured(QStringLiteral("meter-51-left.flac"), QStringLiteral("pan=5.1|c0=c0"));
    const Loudness centre = measured(QStringLiteral("meter-51-centre.flac"), QStringLiteral("pan=5.1|c2=c0"));
    const Loudness surround =
        measured(QStringLiteral("meter-51-surround.flac"), QStringLiteral("pan=5.1|c5=c0"));
    const Loudness lfe = measured(QStringLiteral("meter-51-lfe.flac"), QStringLiteral("pan=5.1|c3=c0"));
    EXPECT_NEAR(centre.integratedLUFS, left.integratedLUFS, 0.01);
    EXPECT_NEAR(surround.integratedLUFS, left.integratedLUFS + 10 * std::log10(1.41), 0.01);
    EXPECT_EQ(lfe.integratedLUFS, minusInfinity);
    // The peak is the source's own sample, in every channel, the low-frequency one included.
    for (const Loudness& l : {left, centre, surround, lfe})
        EXPECT_NEAR(20 * std::log10(l.samplePeak), -18.06, 0.05);

    // A layout FFmpeg has no name for (ten and 32 channels without a mask) still decodes, and every
    // channel counts with weight 1: a tone in each of n channels reads 10·log10(n) above one channel.
    for (int channels : {10, 32}) {
        SCOPED_TRACE(channels);
        const QString path = QDir(test::scratchFolder(QStringLiteral("meter-unnamed")))
                                 .filePath(QStringLiteral("%1ch.wav").arg(channels));
        test::writeAll(path, test::plainWav(channels, 48000, 6 * 48000, [](int, qint64 frame) {
                           return 0.125 * std::sin(2 * std::numbers::pi * 1000 * double(frame) / 48000);
                       }));
        const auto loudness = LoudnessMeter::measure(path, {});
        ASSERT_TRUE(loudness);
        EXPECT_NEAR(loudness->integratedLUFS, left.integratedLUFS + 10 * std::log10(double(channels)), 0.01);
    }
}

TEST(LoudnessMeterTest, noResult) {
    const QString path = ffmpegGenerated(QStringLiteral("meter-long.flac"), toneInput(60, 44100, 2));
    const QString missing = QDir(test::scratchDirectory()).filePath(QStringLiteral("meter-missing.flac"));
    EXPECT_FALSE(LoudnessMeter::measure(missing, [] { return false; }));
    EXPECT_FALSE(LoudnessMeter::measure(path, [] { return true; }));

    // Cancelled midway: the answer is taken at once, no further buffer is looked at.
    int queries = 0;
    EXPECT_FALSE(LoudnessMeter::measure(path, [&] { return ++queries == 3; }));
    EXPECT_EQ(queries, 3);

    // Through a token that another thread cancels after the second buffer.
    const auto token = CancelToken::make();
    int tokenQueries = 0;
    const auto result = LoudnessMeter::measure(path, [&] {
        const bool cancelled = token->isCancelled();
        if (++tokenQueries == 2) std::thread([token] { token->cancel(); }).join();
        return cancelled;
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(tokenQueries, 3);
}

TEST(LoudnessMeterTest, agreesWithFFmpegsMeter) {
    // Stereo material with different channels, a loud and a quieter stretch (so that both gates
    // matter) and a few seconds below the absolute gate.
    const QStringList source{
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("anoisesrc=color=pink:amplitude=0.3:duration=24:seed=7"),
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("sine=frequency=330:duration=24"),
        QStringLiteral("-filter_complex"),
        QStringLiteral("[0][1]amerge=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo,"
                       "volume='if(lt(t,12),1,if(lt(t,20),0.2,0.0001))':eval=frame")};
    struct Case {
        const char* file;
        QStringList codec;
    } cases[] = {
        {"meter-compare.mp3",
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"), QStringLiteral("2")}},
        {"meter-compare.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}},
        {"meter-compare.opus",
         {QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"), QStringLiteral("128k")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = ffmpegGenerated(QLatin1String(c.file), source + c.codec);
        const auto result =
            test::run(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"), path,
                       QStringLiteral("-af"), QStringLiteral("ebur128=framelog=verbose:peak=true"),
                       QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        ASSERT_TRUE(result.ok()) << result.standardError.toStdString();
        const auto match = QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"))
                               .match(QString::fromUtf8(result.standardError));
        ASSERT_TRUE(match.hasMatch()) << result.standardError.toStdString();
        const double theirs = match.captured(1).toDouble();

        const auto ours = LoudnessMeter::measure(path, [] { return false; });
        ASSERT_TRUE(ours);
        // FFmpeg prints one decimal; within 0.1 LU of the printed value.
        EXPECT_NEAR(ours->integratedLUFS, theirs, 0.1);

        // Its loudness range takes a 3 s window every 100 ms, ours one every second (as libebur128):
        // on 24 s with one step from loud to quiet its windows straddling the step weigh more, by
        // about 1.1 LU here (libebur128 agrees with ours to 0.1 LU, LoudnessConformanceTest). Its true
        // peak oversamples to 192 kHz where ours is four times the rate.
        const QString summary = QString::fromUtf8(result.standardError);
        const auto range = QRegularExpression(QStringLiteral("LRA:\\s+(-?[0-9.]+) LU")).match(summary);
        const auto peak = QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+) dBFS")).match(summary);
        ASSERT_TRUE(range.hasMatch() && peak.hasMatch()) << summary.toStdString();
        ASSERT_TRUE(ours->loudnessRange);
        EXPECT_NEAR(*ours->loudnessRange, range.captured(1).toDouble(), 1.3);
        EXPECT_NEAR(20 * std::log10(ours->truePeak), peak.captured(1).toDouble(), 0.3);
    }
}
