#include "inspection/LosslessCheck.h"
#include "inspection/AudioProbe.h"
#include "inspection/MP3Encoding.h"
#include "support/Localizer.h"

#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string_view>

using namespace auralens;
using auralens::test::checkedRun;
using auralens::test::scratchFolder;

namespace {

constexpr int rate = 44100;
constexpr double seconds = 12;

// Full-band noise whose level swells and fades like music, the two channels partly alike.
double noiseSample(std::mt19937& random, std::normal_distribution<double>& normal, int channel, qint64 frame,
                   double& shared) {
    if (channel == 0) shared = normal(random);
    const double t = double(frame) / rate;
    const double envelope = 0.12 * (1.2 + std::sin(2 * std::numbers::pi * 0.4 * t));
    return envelope * (0.7 * shared + 0.3 * normal(random));
}

// Synthetic music: chords of bright notes (every harmonic up to 21.5 kHz at 1/n) that change every
// quarter of a second, and a hi-hat, a burst of decaying noise, on every eighth note.
struct Music {
    double highestHz = 21500;
    bool hiHat = true;
    std::mt19937 random{7};
    std::normal_distribution<double> normal{0, 1};
    double sample(int channel, qint64 frame) {
        static constexpr double roots[] = {110, 146.8, 164.8, 196, 220, 261.6, 293.7, 329.6};
        const double t = double(frame) / rate;
        const int step = int(t * 4);
        const double inNote = t * 4 - step;
        double value = 0;
        for (int voice = 0; voice < 3; ++voice) {
            const double f0 = roots[(step * 3 + voice * 2) % 8] * (voice == 2 ? 2 : 1);
            for (int n = 1; n * f0 < highestHz; ++n)
                value += std::sin(2 * std::numbers::pi * n * f0 * t + n * 0.7 + voice) / n;
        }
        value *= 0.06 * std::exp(-2.0 * inNote);
        const double inHat = t * 8 - std::floor(t * 8);
        if (hiHat) value += 0.08 * std::exp(-30 * inHat) * normal(random) * (channel == 0 ? 1.0 : 0.9);
        return value;
    }
};

QString materialWav(const QString& name) {
    const QString path = QDir(scratchFolder(QStringLiteral("lossless"))).filePath(name + u".wav");
    if (QFileInfo::exists(path)) return path;
    const auto frames = qint64(seconds * rate);
    QByteArray wav;
    if (name == u"noise") {
        std::mt19937 random(3);
        std::normal_distribution<double> normal(0, 1);
        double shared = 0;
        wav = auralens::test::plainWav(
            2, rate, frames, [&](int c, qint64 f) { return noiseSample(random, normal, c, f, shared); });
    } else {
        Music music;
        // Tones alone, ending at 12 kHz: synthetic material with a wall of its own.
        if (name == u"tones12k") {
            music.highestHz = 12000;
            music.hiHat = false;
        }
        wav = auralens::test::plainWav(2, rate, frames, [&](int c, qint64 f) { return music.sample(c, f); });
    }
    auralens::test::writeAll(path, wav);
    return path;
}

QString folder() {
    return scratchFolder(QStringLiteral("lossless"));
}

QString ffmpeg(const QStringList& arguments, const QString& output) {
    checkedRun(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                                                     QStringLiteral("-loglevel"), QStringLiteral("error")} +
                                             arguments + QStringList{output});
    return output;
}

// Decoded back into a 16-bit FLAC at the rate the decoder gives, as someone making a "lossless" copy
// of a lossy file would.
QString toFlac(const QString& input, const QString& name) {
    return ffmpeg({QStringLiteral("-i"), input, QStringLiteral("-c:a"), QStringLiteral("flac"),
                   QStringLiteral("-sample_fmt"), QStringLiteral("s16")},
                  QDir(folder()).filePath(name + u".flac"));
}

enum class Expect { genuine, transcoded, upsampled, notTranscoded };

struct Case {
    const char* name;
    const char* material;
    // "lame -b 128", "aac 128", "vorbis 4", "opus 128", or a recipe of the genuine material.
    const char* recipe;
    Expect expect;
    // The encoder's cut-off when its format fixes it (0: read from the LAME header, or not known: FFmpeg's
    // AAC and Vorbis choose theirs from the bit rate and cut at the edge of a coding band).
    double encoderCutoffHz = 0;
};

// How far the measured cut-off (where the level has fallen 20 dB) may lie from the encoder's: LAME's
// filter does not sit where the low-pass it writes into its header says (from 340 Hz below it at
// 320 kbps to 270 Hz above it with V2), and Opus's last band reaches a little past its 20 kHz.
double tolerance(const Case& c) {
    const std::string_view recipe(c.recipe);
    return recipe.starts_with("lame") ? 350 : recipe.starts_with("opus") ? 400 : 250;
}

struct Made {
    QString flac;
    std::optional<double> encoderCutoffHz;
};

Made make(const Case& c) {
    const QString wav = materialWav(QString::fromUtf8(c.material));
    const QStringList recipe = QString::fromUtf8(c.recipe).split(u' ');
    const QString name = QString::fromUtf8(c.name);
    const QString base = QDir(folder()).filePath(name);
    Made made;
    if (c.encoderCutoffHz > 0) made.encoderCutoffHz = c.encoderCutoffHz;
    const QString tool = recipe.first();
    if (tool == u"lame") {
        const QString mp3 = base + u".mp3";
        checkedRun(QStringLiteral("lame"),
                   QStringList{QStringLiteral("--quiet")} + recipe.mid(1) + QStringList{wav, mp3});
        const auto encoding = MP3Encoding::read(mp3);
        if (encoding && encoding->lowpassHz) made.encoderCutoffHz = *encoding->lowpassHz;
        made.flac = toFlac(mp3, name);
    } else if (tool == u"aac") {
        const QString m4a = ffmpeg({QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("aac"),
                                    QStringLiteral("-b:a"), recipe[1] + u'k'},
                                   base + u".m4a");
        made.flac = toFlac(m4a, name);
    } else if (tool == u"vorbis") {
        const QString ogg = base + u".ogg";
        checkedRun(QStringLiteral("oggenc"), {QStringLiteral("--quiet"), QStringLiteral("-q"), recipe[1],
                                              QStringLiteral("-o"), ogg, wav});
        made.flac = toFlac(ogg, name);
    } else if (tool == u"opus") {
        const QString opus = base + u".opus";
        checkedRun(QStringLiteral("opusenc"),
                   {QStringLiteral("--quiet"), QStringLiteral("--bitrate"), recipe[1], wav, opus});
        made.flac = toFlac(opus, name);
    } else {
        // ffmpeg arguments for the genuine material.
        made.flac = ffmpeg(QStringList{QStringLiteral("-i"), wav} + recipe, base + u".flac");
    }
    return made;
}

const Case cases[] = {
    {"noise-flac", "noise", "-c:a flac", Expect::genuine},
    {"music-flac", "music", "-c:a flac", Expect::genuine},
    {"music-48k", "music", "-ar 48000 -af aresample=resampler=soxr -c:a flac", Expect::upsampled},
    {"noise-24bit", "noise", "-af aformat=sample_fmts=flt,volume=0.9 -c:a flac -sample_fmt s32",
     Expect::genuine},
    {"music-16in24", "music", "-c:a flac -sample_fmt s32", Expect::genuine},
    {"noise-upsampled-96k", "noise", "-ar 96000 -c:a flac -sample_fmt s32", Expect::upsampled},
    {"music-upsampled-96k", "music", "-ar 96000 -c:a flac -sample_fmt s32", Expect::upsampled},
    {"noise-lowpass-15k-gentle", "noise", "-af lowpass=f=15000 -c:a flac", Expect::notTranscoded},
    {"music-lowpass-15k-gentle", "music", "-af lowpass=f=15000 -c:a flac", Expect::notTranscoded},
    {"noise-lowpass-15k-4pole", "noise", "-af lowpass=f=15000,lowpass=f=15000 -c:a flac",
     Expect::notTranscoded},
    {"music-lowpass-15k-4pole", "music", "-af lowpass=f=15000,lowpass=f=15000 -c:a flac",
     Expect::notTranscoded},
    {"music-quiet", "music", "-af volume=0.002 -c:a flac", Expect::notTranscoded},
    {"tones-to-12k", "tones12k", "-c:a flac", Expect::notTranscoded},
    {"noise-lame-128", "noise", "lame -b 128", Expect::transcoded},
    {"music-lame-128", "music", "lame -b 128", Expect::transcoded},
    {"noise-lame-192", "noise", "lame -b 192", Expect::transcoded},
    {"music-lame-192", "music", "lame -b 192", Expect::transcoded},
    {"noise-lame-256", "noise", "lame -b 256", Expect::transcoded},
    {"music-lame-256", "music", "lame -b 256", Expect::transcoded},
    {"noise-lame-V2", "noise", "lame -V2", Expect::transcoded},
    {"music-lame-V2", "music", "lame -V2", Expect::transcoded},
    // LAME's V0 keeps everything up to 22 kHz (its header says 22.1 kHz): no wall to find.
    {"noise-lame-V0", "noise", "lame -V0", Expect::notTranscoded},
    {"music-lame-V0", "music", "lame -V0", Expect::notTranscoded},
    {"noise-lame-320", "noise", "lame -b 320", Expect::transcoded},
    {"music-lame-320", "music", "lame -b 320", Expect::transcoded},
    {"noise-aac-128", "noise", "aac 128", Expect::transcoded},
    {"music-aac-128", "music", "aac 128", Expect::transcoded},
    {"noise-aac-192", "noise", "aac 192", Expect::transcoded},
    {"music-aac-192", "music", "aac 192", Expect::transcoded},
    {"noise-aac-256", "noise", "aac 256", Expect::notTranscoded},
    {"music-aac-256", "music", "aac 256", Expect::notTranscoded},
    {"noise-vorbis-q4", "noise", "vorbis 4", Expect::transcoded},
    {"music-vorbis-q4", "music", "vorbis 4", Expect::transcoded},
    {"noise-vorbis-q5", "noise", "vorbis 5", Expect::transcoded},
    {"music-vorbis-q5", "music", "vorbis 5", Expect::transcoded},
    {"noise-opus-128", "noise", "opus 128", Expect::transcoded, 20000},
    {"music-opus-128", "music", "opus 128", Expect::transcoded, 20000},
    {"noise-opus-160", "noise", "opus 160", Expect::transcoded, 20000},
    {"music-opus-160", "music", "opus 160", Expect::transcoded, 20000},
};

// Every case made and judged: transcodes found with their cut-off, no genuine file called a transcode.
// The table it prints is the one in the README.
TEST(LosslessCheck, TellsTranscodesFromGenuineFiles) {
    std::printf("%-26s %-12s %9s %9s %7s %6s %6s %5s  %s\n", "case", "verdict", "cut-off", "encoder", "drop",
                "width", "gaps", "conf", "row");
    int transcodes = 0, found = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = make(c);
        auto info = AudioProbe::probe(made.flac);
        ASSERT_TRUE(info);
        const auto check = LosslessCheck::run(made.flac, *info, {});
        ASSERT_TRUE(check);
        std::printf("%-26s %-12s %9.0f %9.0f %7.1f %6.0f %6.3f %5.2f  %s\n", c.name,
                    qPrintable(LosslessCheck::rawValue(check->verdict)), check->bandLimitHz,
                    made.encoderCutoffHz.value_or(0), check->dropDb, check->transitionHz, check->topBandGaps,
                    check->confidence, qPrintable(check->summary(Localizer::english())));
        switch (c.expect) {
        case Expect::genuine:
            EXPECT_EQ(check->verdict, LosslessCheck::Verdict::genuine);
            break;
        case Expect::upsampled:
            EXPECT_EQ(check->verdict, LosslessCheck::Verdict::upsampled);
            EXPECT_EQ(check->upsampledFromHz, 44100);
            break;
        case Expect::notTranscoded:
            EXPECT_NE(check->verdict, LosslessCheck::Verdict::transcoded);
            break;
        case Expect::transcoded:
            ++transcodes;
            if (check->verdict == LosslessCheck::Verdict::transcoded) ++found;
            EXPECT_EQ(check->verdict, LosslessCheck::Verdict::transcoded);
            EXPECT_GE(check->confidence, 0.6);
            break;
        }
        // Where the encoder's cut-off is known, the measured one is close to it.
        if (check->hasCutoff && made.encoderCutoffHz && c.expect == Expect::transcoded) {
            EXPECT_NEAR(check->bandLimitHz, *made.encoderCutoffHz, tolerance(c));
        }
        if (std::string_view(c.name).ends_with("16in24"))
            EXPECT_EQ(check->paddedFromBits, 16);
        else
            EXPECT_EQ(check->paddedFromBits, 0);
    }
    std::printf("transcodes found: %d of %d\n", found, transcodes);
}

} // namespace
