// Every input reaches FFmpeg as a regular local file through the file protocol: names that look like
// URLs stay file names, and FIFOs, devices and folders are refused without being opened.
#include "decoding/AudioDecoder.h"
#include "decoding/AudioPayload.h"

#include "common/Media.h"
#include "common/TestSupport.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

using namespace auralens;

namespace {

// Frames the decoder yields for the file, or -1 when it cannot be opened.
qint64 framesOf(const QString& path) {
    auto created = AudioDecoder::create(path);
    if (!created) return -1;
    qint64 frames = 0;
    while (auto buffer = created.value()->nextBuffer(65536))
        frames += buffer->frameLength();
    return frames;
}

// Runs `work` on another thread and fails the test when it has not finished within a few seconds;
// a FIFO that was opened for reading is released by opening it for writing once.
template <typename T>
std::optional<T> withoutBlocking(const std::function<T()>& work, const QString& fifo = {}) {
    auto future = std::async(std::launch::async, work);
    if (future.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return future.get();
    ADD_FAILURE() << "blocked";
    if (!fifo.isEmpty()) {
        QFile writer(fifo);
        (void)writer.open(QIODevice::WriteOnly);
    }
    future.wait();
    return std::nullopt;
}

} // namespace

TEST(SafeInput, NamesThatLookLikeUrlsAreReadAsFiles) {
    // Given relative to the working folder, "pipe:0" once made FFmpeg read standard input and
    // "concat:…" or "http:…" would name other protocols.
    const QString dir = test::scratchFolder(QStringLiteral("url-names"));
    const QString tone =
        test::ffmpegGenerated(QStringLiteral("safe-tone.flac"), test::toneInput(1, 44100, 2));
    const QString names[] = {QStringLiteral("pipe:0"), QStringLiteral("concat:a.flac|b.flac"),
                             QStringLiteral("http:tone.flac"), QStringLiteral("file:tone.flac")};
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::copy(tone, name));
        EXPECT_EQ(framesOf(name), 44100);
        const auto digest = AudioPayload::digest(name);
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, AudioPayload::digest(tone));
    }
    QDir::setCurrent(previous);
}

// The tag writer fingerprints a file before and after a save with the demuxer the first probe chose.
TEST(AudioPayloadTest, ASecondFingerprintReadsWithTheFirstOnesDemuxer) {
    const QString flac =
        test::ffmpegGenerated(QStringLiteral("payload-tone.flac"), test::toneInput(1, 44100, 2));
    QByteArray demuxer;
    const auto probed = AudioPayload::digest(flac, &demuxer);
    ASSERT_TRUE(probed);
    EXPECT_EQ(demuxer, "flac");
    EXPECT_EQ(AudioPayload::digest(flac, &demuxer), probed);
    EXPECT_EQ(demuxer, "flac");
    EXPECT_EQ(AudioPayload::demuxer(flac), "flac");

    // A file the chosen demuxer cannot read any more gives no fingerprint or another one, never the
    // first one; an unknown demuxer name gives none.
    const QString dir = test::scratchFolder(QStringLiteral("payload-demuxer"));
    const QString other = dir + QStringLiteral("/tone.flac");
    ASSERT_TRUE(QFile::copy(
        test::ffmpegGenerated(QStringLiteral("payload-tone.wav"), test::toneInput(1, 44100, 2)), other));
    EXPECT_NE(AudioPayload::digest(other, &demuxer), probed);
    QByteArray unknown = "no-such-demuxer";
    EXPECT_FALSE(AudioPayload::digest(flac, &unknown));
    EXPECT_EQ(AudioPayload::demuxer(dir + QStringLiteral("/missing.flac")), QByteArray());
}

// A FLAC comment block or an MP4 item list that FFmpeg would spend minutes on is passed over: the file
// is decoded and fingerprinted like the same audio with a few items; the file itself is not changed.
TEST(SafeInput, AHugeTagIsPassedOver) {
    const struct {
        const char* kind;
        const char* demuxer;
        QByteArray hidden; // what the tag's header holds in the file
    } cases[] = {{"xiph", "flac", QByteArray("\x84", 1)}, {"mp4", "mov,mp4,m4a,3gp,3g2,mj2", "ilst"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString few = test::hugeTagFile(QString::fromLatin1(c.kind), 10);
        const QString many = test::hugeTagFile(QString::fromLatin1(c.kind), 100000);
        const auto decoded = withoutBlocking<qint64>([&] { return framesOf(many); });
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, framesOf(few));
        EXPECT_GT(*decoded, 0);
        QByteArray demuxer;
        const auto digest =
            withoutBlocking<std::optional<QByteArray>>([&] { return AudioPayload::digest(many, &demuxer); });
        ASSERT_TRUE(digest && *digest);
        EXPECT_EQ(demuxer, QByteArray(c.demuxer).split(',').first());
        EXPECT_EQ(**digest, AudioPayload::digest(few));
        QFile file(many);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The header sits before the first item ("FIELD0" in both formats), at a distance each gives.
        const qsizetype first = bytes.indexOf("FIELD0");
        ASSERT_GT(first, 0);
        EXPECT_NE(bytes.lastIndexOf(c.hidden, first), -1);
    }
}

TEST(SafeInput, OnlyRegularFilesAreOpened) {
    const QString dir = test::scratchFolder(QStringLiteral("not-regular"));
    const QString fifo = QDir(dir).filePath(QStringLiteral("x.mp3"));
    test::checkedRun(QStringLiteral("mkfifo"), {fifo});
    const QString zero = QDir(dir).filePath(QStringLiteral("zero.mp3"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString random = QDir(dir).filePath(QStringLiteral("random.wav"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), random));
    const QString folderNamedAudio = test::scratchFolder(QStringLiteral("not-regular/folder.flac"));
    // A link to a regular file is that file.
    const QString link = QDir(dir).filePath(QStringLiteral("link.flac"));
    ASSERT_TRUE(QFile::link(
        test::ffmpegGenerated(QStringLiteral("safe-tone.flac"), test::toneInput(1, 44100, 2)), link));

    for (const QString& path : {fifo, zero, random, folderNamedAudio}) {
        SCOPED_TRACE(path.toStdString());
        const auto created = withoutBlocking<bool>([&] { return AudioDecoder::create(path).ok(); }, fifo);
        EXPECT_EQ(created, false);
        const auto failure = withoutBlocking<AudioProbeError>(
            [&] {
                auto result = AudioDecoder::create(path);
                return result ? AudioProbeError::noAudioStream() : result.error();
            },
            fifo);
        EXPECT_EQ(failure, AudioProbeError::cannotOpen(path));
        const auto digest =
            withoutBlocking<bool>([&] { return AudioPayload::digest(path).has_value(); }, fifo);
        EXPECT_EQ(digest, false);
    }
    EXPECT_EQ(framesOf(link), 44100);
    EXPECT_TRUE(AudioPayload::digest(link));
}

TEST(SafeInput, FFmpegIsSilentFromTheFirstDecoder) {
    // A fresh process whose first FFmpeg use is a decoder, as in the application, where the player
    // opens the file before the probe runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString tone =
        test::ffmpegGenerated(QStringLiteral("safe-tone.flac"), test::toneInput(1, 44100, 2));
    EXPECT_EXIT(
        {
            const bool opened = AudioDecoder::create(tone).ok();
            QDir(test::scratchDirectory()).removeRecursively();
            std::_Exit(opened && av_log_get_level() == AV_LOG_QUIET ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
