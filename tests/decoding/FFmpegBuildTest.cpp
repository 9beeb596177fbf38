// What our audio-only FFmpeg lets in: audio through the file protocol, nothing else. With the
// system's FFmpeg (AURALENS_SYSTEM_FFMPEG) only the version facts are checked.
#include "decoding/FFmpegBuild.h"
#include "common/LocalHttpServer.h"
#include "common/Media.h"
#include "common/TestSupport.h"
#include "decoding/AudioDecoder.h"
#include "inspection/AudioProbe.h"
#include "inspection/LoudnessMeter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace auralens;

namespace {

void skipUnlessBundled() {
    if (!FFmpegBuild::isBundled()) GTEST_SKIP() << "linked against the system's FFmpeg";
}

TEST(FFmpegBuild, NamesItsVersionAndLicence) {
    EXPECT_TRUE(FFmpegBuild::version().startsWith(QStringLiteral("5.1")))
        << FFmpegBuild::version().toStdString();
    EXPECT_FALSE(FFmpegBuild::license().isEmpty());
    if (FFmpegBuild::isBundled()) {
        EXPECT_EQ(FFmpegBuild::license(), QStringLiteral("LGPL version 2.1 or later"));
        // Debian's revision is part of the version, so the licence note names the exact source.
        EXPECT_TRUE(FFmpegBuild::version().contains(u'-')) << FFmpegBuild::version().toStdString();
        EXPECT_EQ(FFmpegBuild::shortLicense(), QStringLiteral("LGPL 2.1 or later"));
    }
    // The about panel's note names FFmpeg's own release, without the distribution's revision.
    const QString upstream = FFmpegBuild::upstreamVersion();
    EXPECT_FALSE(upstream.contains(u'-')) << upstream.toStdString();
    EXPECT_TRUE(upstream.startsWith(QStringLiteral("5.1."))) << upstream.toStdString();
    EXPECT_TRUE(FFmpegBuild::version().startsWith(upstream));
    EXPECT_FALSE(FFmpegBuild::shortLicense().contains(QStringLiteral(" version ")));
}

TEST(FFmpegBuild, HoldsOnlyAudioDecodersAndTheFileProtocol) {
    skipUnlessBundled();
    void* opaque = nullptr;
    QStringList decoders;
    while (const AVCodec* codec = av_codec_iterate(&opaque)) {
        EXPECT_TRUE(av_codec_is_decoder(codec)) << "encoder " << codec->name;
        EXPECT_EQ(codec->type, AVMEDIA_TYPE_AUDIO) << codec->name;
        decoders.append(QString::fromUtf8(codec->name));
    }
    for (const char* needed : {"mp3float", "flac", "aac", "alac", "vorbis", "opus", "wmav2", "ape", "wavpack",
                               "mpc8", "tta", "pcm_s24le", "dsd_lsbf_planar", "libspeex"})
        EXPECT_TRUE(decoders.contains(QString::fromUtf8(needed))) << needed;
    opaque = nullptr;
    EXPECT_EQ(av_muxer_iterate(&opaque), nullptr);

    QStringList protocols;
    opaque = nullptr;
    while (const char* name = avio_enum_protocols(&opaque, 0))
        protocols.append(QString::fromUtf8(name));
    EXPECT_EQ(protocols, QStringList{QStringLiteral("file")});
}

TEST(FFmpegBuild, RefusesVideoOnlyFiles) {
    skipUnlessBundled();
    struct Case {
        const char* name;
        QStringList codec;
        AudioProbeError::Kind kind;
    };
    // Matroska is read for its audio, so a video-only one opens but has nothing to offer; AVI is not
    // read at all.
    for (const Case& c : {Case{"video-only.mkv",
                               {QStringLiteral("-c:v"), QStringLiteral("mpeg4")},
                               AudioProbeError::Kind::noAudioStream},
                          Case{"video-only.avi",
                               {QStringLiteral("-c:v"), QStringLiteral("mpeg4")},
                               AudioProbeError::Kind::cannotOpen}}) {
        SCOPED_TRACE(c.name);
        const QString file = test::ffmpegGenerated(
            QString::fromUtf8(c.name),
            QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=64x48:duration=1")} +
                c.codec);
        const auto probed = AudioProbe::probe(file);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().kind, c.kind);
        EXPECT_FALSE(AudioDecoder::create(file));
        EXPECT_FALSE(LoudnessMeter::measure(file, [] { return false; }));
    }
    // And no video decoder is there for a stream that a container we read does carry.
    EXPECT_EQ(avcodec_find_decoder(AV_CODEC_ID_MPEG4), nullptr);
    EXPECT_EQ(avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
    EXPECT_EQ(avcodec_find_decoder(AV_CODEC_ID_MJPEG), nullptr);
}

TEST(FFmpegBuild, NeverReachesTheNetwork) {
    skipUnlessBundled();
    test::LocalHttpServer server;
    const QString song = test::ffmpegGenerated(
        QStringLiteral("network.mp3"),
        test::toneInput(1) + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
    server.respond(QStringLiteral("/song.mp3"), {200, test::readAll(song), "audio/mpeg", false, false});
    const QByteArray url = server.url(QStringLiteral("/song.mp3")).toEncoded();

    // FFmpeg opens synchronously; the server answers from this thread's event loop, so the open runs
    // on a thread of its own (bounded by FFmpeg's own time-out should it ever connect).
    std::atomic<int> code{1};
    std::atomic<bool> finished{false};
    std::thread opener([&] {
        AVFormatContext* context = nullptr;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rw_timeout", "3000000", 0);
        code = avformat_open_input(&context, url.constData(), nullptr, &options);
        av_dict_free(&options);
        avformat_close_input(&context);
        finished = true;
    });
    test::waitUntil([&] { return finished.load(); });
    opener.join();
    EXPECT_EQ(code.load(), AVERROR_PROTOCOL_NOT_FOUND);

    // The probe and the decoder take the URL for a file name.
    EXPECT_FALSE(AudioProbe::probe(QString::fromUtf8(url)));
    EXPECT_FALSE(AudioDecoder::create(QString::fromUtf8(url)));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
