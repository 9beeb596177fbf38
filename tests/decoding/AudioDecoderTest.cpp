#include "decoding/AudioDecoder.h"

#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace auralens;
using auralens::test::ffmpegGenerated;
using auralens::test::toneInput;

namespace {

struct Decoded {
    std::vector<float> left, right;
    std::vector<int> lengths; // of every buffer, in order
};

Decoded decodeAll(AudioDecoder& decoder, int minFrames = 4096) {
    Decoded out;
    while (auto buffer = decoder.nextBuffer(minFrames)) {
        EXPECT_EQ(buffer->format(), decoder.format());
        EXPECT_LE(buffer->frameLength(), buffer->frameCapacity());
        out.lengths.push_back(buffer->frameLength());
        out.left.insert(out.left.end(), buffer->channel(0), buffer->channel(0) + buffer->frameLength());
        out.right.insert(out.right.end(), buffer->channel(1), buffer->channel(1) + buffer->frameLength());
    }
    return out;
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

std::unique_ptr<AudioDecoder> open(const QString& path) {
    auto created = AudioDecoder::create(path);
    if (!created) {
        ADD_FAILURE() << "cannot create a decoder for " << path.toStdString() << ": "
                      << created.error().text.toStdString();
        return nullptr;
    }
    return std::move(created).value();
}

QString stereoFlac() {
    // Different tones left and right so that a swap or a mixdown would show.
    return ffmpegGenerated(
        QStringLiteral("decoder-stereo.flac"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=1000:duration=2"),
         QStringLiteral("-filter_complex"), QStringLiteral("[0][1]amerge=inputs=2,volume=0.5")});
}

} // namespace

TEST(AudioDecoderTest, framesPerSecondEqualTheStreamsOwnRate) {
    for (int rate : {8000, 44100, 96000}) {
        SCOPED_TRACE(rate);
        const QString path =
            ffmpegGenerated(QStringLiteral("decoder-rate-%1.flac").arg(rate), toneInput(2, rate, 2));
        auto decoder = open(path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->format().sampleRate, rate);
        EXPECT_EQ(decoder->format().channelCount, 2);
        EXPECT_NEAR(decoder->duration(), 2.0, 0.01);
        EXPECT_EQ(decodeAll(*decoder).left.size(), size_t(2 * rate));
    }
}

TEST(AudioDecoderTest, keepsChannelsApartAndInOrder) {
    auto decoder = open(stereoFlac());
    ASSERT_TRUE(decoder);
    const Decoded out = decodeAll(*decoder);
    ASSERT_EQ(out.left.size(), 88200u);
    // 440 Hz left: a zero crossing every 50 samples or so; 1 kHz right: every 22.
    const auto crossings = [](const std::vector<float>& s) {
        int n = 0;
        for (size_t i = 1; i < s.size(); ++i)
            n += (s[i - 1] < 0) != (s[i] < 0);
        return n;
    };
    EXPECT_NEAR(crossings(out.left), 2 * 2 * 440, 10);
    EXPECT_NEAR(crossings(out.right), 2 * 2 * 1000, 10);
}

TEST(AudioDecoderTest, spreadsMonoToBothChannels) {
    const QString path = ffmpegGenerated(QStringLiteral("decoder-mono.flac"), toneInput(1, 44100, 1));
    auto decoder = open(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->format().channelCount, 2);
    const Decoded out = decodeAll(*decoder);
    ASSERT_EQ(out.left.size(), 44100u);
    EXPECT_EQ(out.left, out.right);
    // At full level on each side: ffmpeg's sine peaks at 1/8 (-18.06 dBFS), and so does each channel.
    float peak = 0;
    for (float sample : out.left)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_NEAR(peak, 0.125f, 0.001f);
}

TEST(AudioDecoderTest, sourceChannelsComeAsTheyAreWithTheirPositions) {
    using Position = AudioDecoder::Position;
    const QString surround = ffmpegGenerated(
        QStringLiteral("decoder-51-source.flac"),
        toneInput(1, 48000, 1) + QStringList{QStringLiteral("-af"), QStringLiteral("pan=5.1|c4=c0")});
    AudioDecoder::Options options;
    options.channels = AudioDecoder::Channels::source;
    auto created = AudioDecoder::create(surround, options);
    ASSERT_TRUE(created);
    auto& decoder = *created.value();
    EXPECT_EQ(decoder.format().channelCount, 6);
    EXPECT_EQ(decoder.positions(),
              (std::vector<Position>{Position::front, Position::front, Position::front,
                                     Position::lowFrequency, Position::surround, Position::surround}));
    auto buffer = decoder.nextBuffer(48000);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->channelCount(), 6);
    for (int c = 0; c < 6; ++c) {
        float peak = 0;
        for (int j = 0; j < buffer->frameLength(); ++j)
            peak = std::max(peak, std::fabs(buffer->channel(c)[j]));
        EXPECT_NEAR(peak, c == 4 ? 0.125f : 0.0f, 0.001f) << "channel " << c;
    }

    // Mono stays one channel; ten channels without a mask get positions FFmpeg cannot name.
    const QString mono = ffmpegGenerated(QStringLiteral("decoder-mono.flac"), toneInput(1, 44100, 1));
    auto monoDecoder = AudioDecoder::create(mono, options);
    ASSERT_TRUE(monoDecoder);
    EXPECT_EQ(monoDecoder.value()->positions(), std::vector<Position>{Position::front});
    const QString ten =
        QDir(test::scratchFolder(QStringLiteral("decoder-unnamed"))).filePath(QStringLiteral("10ch.wav"));
    test::writeAll(ten, test::plainWav(10, 44100, 44100));
    auto tenDecoder = AudioDecoder::create(ten, options);
    ASSERT_TRUE(tenDecoder);
    EXPECT_EQ(tenDecoder.value()->positions(), std::vector<Position>(10, Position::unknown));
}

TEST(AudioDecoderTest, mixesMultichannelDownToStereo) {
    // One tone routed to a single channel of a 5.1 file: where it lands in the stereo output shows
    // that the channels were mixed down rather than the first two taken.
    struct Case {
        const char* name;
        const char* route;
        bool left, right;
    } cases[] = {
        {"front-left", "c0=c0", true, false},
        {"centre", "c2=c0", true, true},
        {"surround-right", "c5=c0", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = ffmpegGenerated(
            QStringLiteral("decoder-51-%1.flac").arg(QLatin1String(c.name)),
            toneInput(1, 48000, 1) +
                QStringList{QStringLiteral("-af"), QStringLiteral("pan=5.1|%1").arg(QLatin1String(c.route))});
        auto decoder = open(path);
        ASSERT_TRUE(decoder);
        const Decoded out = decodeAll(*decoder);
        ASSERT_EQ(out.left.size(), 48000u);
        EXPECT_EQ(rms(out.left) > 0.01, c.left) << rms(out.left);
        EXPECT_EQ(rms(out.right) > 0.01, c.right) << rms(out.right);
        if (c.left && c.right) {
            EXPECT_EQ(out.left, out.right);
        }
    }

    // Every channel at full scale, and files FFmpeg has no layout for: the mix never exceeds full
    // scale, so playback cannot clip.
    for (int channels : {6, 10, 32}) {
        SCOPED_TRACE(channels);
        const QString path = QDir(test::scratchFolder(QStringLiteral("decoder-loud")))
                                 .filePath(QStringLiteral("%1ch.wav").arg(channels));
        test::writeAll(path, test::plainWav(channels, 48000, 48000, [](int, qint64 frame) {
                           return std::sin(2 * 3.141592653589793 * 997 * double(frame) / 48000);
                       }));
        auto decoder = open(path);
        ASSERT_TRUE(decoder);
        const Decoded out = decodeAll(*decoder);
        ASSERT_EQ(out.left.size(), 48000u);
        float peak = 0;
        for (size_t i = 0; i < out.left.size(); ++i)
            peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(peak, 0.5f);
    }
}

TEST(AudioDecoderTest, buffersAreAtLeastMinFramesExceptTheLast) {
    for (int minFrames : {1, 1000, 65536}) {
        SCOPED_TRACE(minFrames);
        auto decoder = open(stereoFlac());
        ASSERT_TRUE(decoder);
        const Decoded out = decodeAll(*decoder, minFrames);
        ASSERT_FALSE(out.lengths.empty());
        for (size_t i = 0; i + 1 < out.lengths.size(); ++i)
            EXPECT_GE(out.lengths[i], minFrames);
        EXPECT_EQ(out.left.size(), 88200u);
    }
    // A request longer than the file gets the whole file in one buffer.
    auto decoder = open(stereoFlac());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decodeAll(*decoder, 1 << 20).lengths, std::vector<int>{88200});
}

TEST(AudioDecoderTest, aBufferHandedBackIsFilledAgainOnlyWhenNobodyElseHoldsIt) {
    const Decoded plain = [] {
        auto decoder = open(stereoFlac());
        return decoder ? decodeAll(*decoder, 10000) : Decoded{};
    }();
    ASSERT_EQ(plain.left.size(), 88200u);
    // Every buffer goes back for the next call, in turn: the samples are those of fresh buffers.
    // Also a buffer too small for the request, which is left alone.
    for (const bool tooSmall : {false, true}) {
        SCOPED_TRACE(tooSmall);
        auto decoder = open(stereoFlac());
        ASSERT_TRUE(decoder);
        Decoded reused;
        std::shared_ptr<PCMBuffer> previous =
            tooSmall ? std::make_shared<PCMBuffer>(decoder->format(), 100) : nullptr;
        int filledAgain = 0;
        for (;;) {
            const PCMBuffer* handedBack = previous.get();
            auto buffer = decoder->nextBuffer(10000, std::move(previous));
            if (!buffer) break;
            filledAgain += buffer.get() == handedBack;
            reused.left.insert(reused.left.end(), buffer->channel(0),
                               buffer->channel(0) + buffer->frameLength());
            reused.right.insert(reused.right.end(), buffer->channel(1),
                                buffer->channel(1) + buffer->frameLength());
            previous = std::move(buffer);
        }
        EXPECT_EQ(reused.left, plain.left);
        EXPECT_EQ(reused.right, plain.right);
        // All but the first call's buffer (none, or the small one).
        EXPECT_EQ(filledAgain, int(plain.lengths.size()) - 1);
    }
    // A buffer someone else still holds keeps what it has.
    auto decoder = open(stereoFlac());
    ASSERT_TRUE(decoder);
    const auto first = decoder->nextBuffer(10000);
    ASSERT_TRUE(first);
    const std::vector<float> kept(first->channel(0), first->channel(0) + first->frameLength());
    const auto second = decoder->nextBuffer(10000, first);
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(std::vector<float>(first->channel(0), first->channel(0) + first->frameLength()), kept);
}

TEST(AudioDecoderTest, noMinFramesReturnsNothingWithoutReading) {
    auto decoder = open(stereoFlac());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->nextBuffer(0), nullptr);
    EXPECT_EQ(decoder->nextBuffer(-5), nullptr);
    // Nothing was consumed: the whole file still follows.
    EXPECT_EQ(decodeAll(*decoder).left.size(), 88200u);
}

TEST(AudioDecoderTest, nothingAfterTheEndUntilASeek) {
    auto decoder = open(stereoFlac());
    ASSERT_TRUE(decoder);
    const Decoded first = decodeAll(*decoder);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decoder->nextBuffer(4096), nullptr);

    decoder->seek(0);
    const Decoded again = decodeAll(*decoder);
    EXPECT_EQ(again.left, first.left);
    EXPECT_EQ(again.right, first.right);
}

TEST(AudioDecoderTest, seekLandsAtOrBeforeTheTarget) {
    auto decoder = open(stereoFlac());
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->nextBuffer(100));
    decoder->seek(1.5);
    const size_t rest = decodeAll(*decoder).left.size();
    // Half a second remains after the target; a seek point before it may add up to one FLAC frame.
    EXPECT_GE(rest, 22050u);
    EXPECT_LE(rest, 22050u + 4608u);

    // Before the start, or no time at all: from the beginning. Far past the end: the last seek point,
    // so at most the file's tail.
    for (double start : {-3.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(start);
        decoder->seek(start);
        EXPECT_EQ(decodeAll(*decoder).left.size(), 88200u);
    }
    for (double past : {1e9, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(past);
        decoder->seek(past);
        EXPECT_LT(decodeAll(*decoder).left.size(), 2u * 4608u);
    }
}

TEST(AudioDecoderTest, noContainerDurationStillDecodesToTheEnd) {
    // FLAC written to a pipe cannot go back to record its length, so the container knows none.
    const QString path = QDir(test::scratchDirectory()).filePath(QStringLiteral("decoder-streamed.flac"));
    test::checkedRun(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("ffmpeg -v error -f lavfi -i sine=duration=3 -f flac - > '%1'").arg(path)});
    auto decoder = open(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->duration(), 0);
    EXPECT_EQ(decodeAll(*decoder).left.size(), 3u * 44100u);
}

TEST(AudioDecoderTest, ignoresOtherStreams) {
    const QString cover = ffmpegGenerated(QStringLiteral("decoder-cover.png"),
                                          {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                           QStringLiteral("-i"), QStringLiteral("color=c=red:s=64x64"),
                                           QStringLiteral("-frames:v"), QStringLiteral("1")});
    struct Case {
        const char* file;
        QStringList arguments;
    } cases[] = {
        // Cover art: one attached picture in front of the audio.
        {"decoder-cover.mp3",
         toneInput(2, 44100, 2) + QStringList{QStringLiteral("-i"), cover, QStringLiteral("-map"),
                                              QStringLiteral("0"), QStringLiteral("-map"),
                                              QStringLiteral("1"), QStringLiteral("-c:v"),
                                              QStringLiteral("mjpeg"), QStringLiteral("-disposition:v"),
                                              QStringLiteral("attached_pic"),
                                              QStringLiteral("-id3v2_version"), QStringLiteral("3")}},
        // A real video track whose packets are interleaved with the audio's.
        {"decoder-video.mkv",
         toneInput(2, 44100, 2) +
             QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc=size=64x48:rate=25:duration=2"), QStringLiteral("-c:a"),
                         QStringLiteral("flac"), QStringLiteral("-c:v"), QStringLiteral("mjpeg")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = ffmpegGenerated(QLatin1String(c.file), c.arguments);
        ASSERT_EQ(test::ffprobe(path).value(QStringLiteral("streams")).toArray().size(), 2);
        auto decoder = open(path);
        ASSERT_TRUE(decoder);
        const Decoded out = decodeAll(*decoder);
        // MP3 adds encoder padding at most; the video never shows up as extra audio.
        EXPECT_GE(out.left.size(), 88200u - 1152u);
        EXPECT_LE(out.left.size(), 88200u + 1152u);
        EXPECT_GT(rms(out.left), 0.05);
    }
}

TEST(AudioDecoderTest, corruptTailIsTheEnd) {
    for (const char* extension : {"flac", "mp3"}) {
        SCOPED_TRACE(extension);
        const QString source = ffmpegGenerated(
            QStringLiteral("decoder-tail.%1").arg(QLatin1String(extension)), toneInput(4, 44100, 2));
        const QString path = test::copyToScratch(source);
        QByteArray bytes = test::readAll(path);
        bytes.truncate(bytes.size() / 2);
        QByteArray garbage(64 * 1024, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919 + 13) & 0xff);
        test::writeAll(path, bytes + garbage);

        auto decoder = open(path);
        ASSERT_TRUE(decoder);
        const Decoded out = decodeAll(*decoder);
        // About the first half decodes; the garbage neither hangs the decoder nor turns into hours of audio.
        EXPECT_GT(out.left.size(), 44100u);
        EXPECT_LT(out.left.size(), 3u * 44100u);
        EXPECT_EQ(decoder->nextBuffer(4096), nullptr);
    }
}

TEST(AudioDecoderTest, creationFailures) {
    const QString missing = QDir(test::scratchDirectory()).filePath(QStringLiteral("no-such-file.flac"));
    const QString text = QDir(test::scratchDirectory()).filePath(QStringLiteral("decoder-text.mp3"));
    test::writeAll(text, QByteArray("this is not audio at all\n").repeated(10));
    const QString videoOnly =
        ffmpegGenerated(QStringLiteral("decoder-video-only.mkv"),
                        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc=size=64x48:rate=25:duration=1"), QStringLiteral("-c:v"),
                         QStringLiteral("mjpeg")});

    // A WAV header that declares a sample rate of 0: no output format can be made from it.
    QByteArray wav;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
    wav.append("RIFF");
    u32(36 + 4000);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(2);  // channels
    u32(0);  // sample rate
    u32(0);  // byte rate
    u16(4);  // block align
    u16(16); // bits
    wav.append("data");
    u32(4000);
    wav.append(QByteArray(4000, '\x10'));
    const QString zeroRate = QDir(test::scratchDirectory()).filePath(QStringLiteral("decoder-zero-rate.wav"));
    test::writeAll(zeroRate, wav);

    struct Case {
        QString path;
        AudioProbeError::Kind kind;
    } cases[] = {
        {missing, AudioProbeError::Kind::cannotOpen},
        {text, AudioProbeError::Kind::cannotOpen},
        {videoOnly, AudioProbeError::Kind::noAudioStream},
        {zeroRate, AudioProbeError::Kind::cannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto created = AudioDecoder::create(c.path);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().kind, c.kind);
    }
    EXPECT_EQ(AudioDecoder::create(missing).error().text, missing);
}

TEST(AudioDecoderTest, followsALayoutChangeInsideTheStream) {
    // Two Ogg Vorbis streams chained into one file: mono, then stereo with the tone on the right only.
    const QString mono = ffmpegGenerated(
        QStringLiteral("decoder-chain-1.ogg"),
        toneInput(2, 44100, 1) + QStringList{QStringLiteral("-c:a"), QStringLiteral("libvorbis")});
    const QString rightOnly = ffmpegGenerated(
        QStringLiteral("decoder-chain-2.ogg"),
        toneInput(2, 44100, 1) + QStringList{QStringLiteral("-af"), QStringLiteral("pan=stereo|c1=c0"),
                                             QStringLiteral("-c:a"), QStringLiteral("libvorbis")});
    const QString chained = QDir(test::scratchDirectory()).filePath(QStringLiteral("decoder-chained.ogg"));
    test::writeAll(chained, test::readAll(mono) + test::readAll(rightOnly));

    auto decoder = open(chained);
    ASSERT_TRUE(decoder);
    const Decoded out = decodeAll(*decoder);
    ASSERT_GT(out.left.size(), 4u * 44100u - 2048u);
    ASSERT_LT(out.left.size(), 4u * 44100u + 2048u);
    const auto part = [](const std::vector<float>& s, size_t from, size_t to) {
        return rms(std::vector<float>(s.begin() + long(from), s.begin() + long(to)));
    };
    // First second: the mono tone on both sides; last second: right only.
    EXPECT_GT(part(out.left, 0, 44100), 0.05);
    EXPECT_GT(part(out.right, 0, 44100), 0.05);
    const size_t end = out.left.size();
    EXPECT_LT(part(out.left, end - 44100, end), 0.005);
    EXPECT_GT(part(out.right, end - 44100, end), 0.05);
}
