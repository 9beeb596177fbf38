// The player over a null output that renders only when a test pulls frames, so every rendered frame
// can be checked. The "counting" fixture is float PCM whose sample value times 2^24 is the frame's
// own index: any frame skipped, repeated or scaled shows.
#include "common/Media.h"
#include "common/PipedMedia.h"
#include "common/TestSupport.h"

#include "playback/AudioPlayer.h"
#include "playback/engine/NullAudioOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace auralens {
namespace {

using namespace std::chrono_literals;
using test::ffmpegGenerated;

constexpr double indexScale = 16777216.0; // 2^24: every frame index of the fixtures is exact in a float
constexpr int rate = 44100;

QStringList lavfi(const QString& source) {
    return {QStringLiteral("-f"),   QStringLiteral("lavfi"),    QStringLiteral("-i"), source,
            QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")};
}

QString countingFile(double seconds) {
    return ffmpegGenerated(
        QStringLiteral("player-counting-%1.wav").arg(seconds),
        lavfi(QStringLiteral("aevalsrc=exprs=n/16777216|-n/16777216:s=%1:d=%2").arg(rate).arg(seconds)));
}

QString constantFile(double seconds, double value) {
    return ffmpegGenerated(
        QStringLiteral("player-constant-%1-%2.wav").arg(seconds).arg(value),
        lavfi(QStringLiteral("aevalsrc=exprs=%1|%1:s=%2:d=%3").arg(value).arg(rate).arg(seconds)));
}

qint64 indexOf(float sample) {
    return std::llround(double(sample) * indexScale);
}

class AudioPlayerTest : public ::testing::Test {
protected:
    explicit AudioPlayerTest(NullAudioOutput::Options options = {.speed = 0}) { makePlayer(options); }

    void makePlayer(NullAudioOutput::Options options = {.speed = 0}) {
        player.reset();
        auto out = std::make_unique<NullAudioOutput>(options);
        output = out.get();
        player = std::make_unique<AudioPlayer>(std::move(out));
    }

    // Left channel of the next `frames` frames the output pulls (empty while it is stopped).
    std::vector<float> pull(int frames) {
        std::vector<float> left;
        const auto out = output->pull(frames);
        for (size_t i = 0; i < out.size(); i += 2)
            left.push_back(out[i]);
        return left;
    }

    // Waits until the decode queue has scheduled at least `expected` buffers and then a while longer,
    // so that anything it would wrongly schedule on top shows in the count it returns.
    int settledBufferCount(int expected = 0) {
        test::waitUntil([&] { return player->node().scheduledBufferCount() >= expected; });
        test::spinFor(150ms);
        return player->node().scheduledBufferCount();
    }

    void waitForBuffers(int count = AudioPlayer::buffersAhead) {
        ASSERT_TRUE(test::waitUntil([&] { return player->node().scheduledBufferCount() >= count; }));
    }

    // Plays until the fade-in is over and its last glide has been rendered.
    void playAtFullVolume() {
        player->play();
        waitForBuffers(1);
        ASSERT_TRUE(test::waitUntil([&] { return player->node().volume() == 1.0f; }));
        pull(AudioNode::maxBlockFrames);
    }

    // Renders in blocks, letting the main thread run, until the player reports the end.
    void playToTheEnd() {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                pull(4096);
                return !player->isPlaying();
            },
            20000ms));
    }

    NullAudioOutput* output = nullptr;
    std::unique_ptr<AudioPlayer> player;
};

TEST_F(AudioPlayerTest, SeekClampsToTheFile) {
    player->load(countingFile(3));
    ASSERT_EQ(player->error(), std::nullopt);
    ASSERT_DOUBLE_EQ(player->duration(), 3.0);
    struct Case {
        double target;
        double expected;
    };
    for (Case c : {Case{10, 3}, Case{-1, 0}, Case{1.5, 1.5}, Case{3, 3}, Case{NAN, 0}}) {
        player->seek(c.target);
        EXPECT_DOUBLE_EQ(player->currentTime(), c.expected) << "seek to " << c.target;
    }
    // Seeking beyond the end and playing ends at once, at the end.
    player->seek(99);
    player->play();
    playToTheEnd();
    EXPECT_DOUBLE_EQ(player->currentTime(), 3.0);
}

TEST_F(AudioPlayerTest, SeekingWhilePausedStaysPausedAndPlayResumesFromThere) {
    player->load(countingFile(3));
    playAtFullVolume();
    pull(5000);
    player->pause();
    player->seek(2.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 2.0);
    EXPECT_EQ(settledBufferCount(), 0) << "a paused seek schedules nothing";
    for (float v : pull(2000))
        ASSERT_EQ(v, 0.0f);

    player->play();
    EXPECT_EQ(player->node().volume(), 0.0f) << "play fades in from silence";
    waitForBuffers();
    pull(16);
    ASSERT_TRUE(test::waitUntil([&] { return player->node().volume() == 1.0f; }));
    pull(AudioNode::maxBlockFrames);
    const auto later = pull(100);
    // The decoder lands on the frame asked for in PCM; the rendered frames say which frame that was.
    EXPECT_EQ(indexOf(later.front()), 2 * rate + 16 + AudioNode::maxBlockFrames);
    test::spinFor(150ms);
    EXPECT_NEAR(player->currentTime(), 2.0 + (16 + AudioNode::maxBlockFrames + 100) / double(rate), 1e-9);
}

TEST_F(AudioPlayerTest, AfterTheEndPlayStartsAgainFromTheBeginning) {
    player->load(countingFile(1));
    QSignalSpy playing(player.get(), &AudioPlayer::isPlayingChanged);
    player->play();
    playToTheEnd();
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
    EXPECT_EQ(playing.count(), 2);

    player->play();
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
    waitForBuffers(1);
    ASSERT_TRUE(test::waitUntil([&] { return player->node().volume() == 1.0f; }));
    pull(AudioNode::maxBlockFrames);
    EXPECT_EQ(indexOf(pull(1).front()), AudioNode::maxBlockFrames);
}

TEST_F(AudioPlayerTest, PauseThenPlayResumesOnTheNextFrameWithAFadeIn) {
    player->load(countingFile(3));
    playAtFullVolume();
    const auto before = pull(5000);
    const qint64 last = indexOf(before.back());
    player->pause();
    EXPECT_NEAR(player->currentTime(), double(last + 1) / rate, 1e-9) << "pause updates the position once";
    for (float v : pull(3000))
        ASSERT_EQ(v, 0.0f);

    QElapsedTimer clock;
    clock.start();
    player->play();
    EXPECT_EQ(player->node().volume(), 0.0f);
    // Every frame after the pause continues the count, scaled only by the fade.
    std::vector<float> resumed;
    float previousVolume = 0.0f;
    while (player->node().volume() < 1.0f) {
        const float volume = player->node().volume();
        ASSERT_GE(volume, previousVolume) << "the fade only rises";
        previousVolume = volume;
        const auto block = pull(64);
        resumed.insert(resumed.end(), block.begin(), block.end());
        test::spinFor(1ms);
    }
    EXPECT_GE(clock.elapsed(), 55) << "the fade-in lasts 0.06 s";
    const auto block = pull(AudioNode::maxBlockFrames + 500);
    resumed.insert(resumed.end(), block.begin(), block.end());
    for (size_t i = 0; i < resumed.size(); ++i) {
        const double full = double(last + 1 + qint64(i)) / indexScale;
        ASSERT_LE(std::fabs(resumed[i]), std::fabs(full) * (1 + 1e-6)) << "frame " << i;
    }
    EXPECT_EQ(resumed.front(), 0.0f);
    for (size_t i = resumed.size() - 500; i < resumed.size(); ++i)
        ASSERT_EQ(indexOf(resumed[i]), last + 1 + qint64(i)) << "frame " << i << " after the pause";
}

TEST_F(AudioPlayerTest, LoadingAnotherFileStopsAtOnce) {
    player->load(countingFile(3));
    playAtFullVolume();
    pull(3000);
    QSignalSpy playing(player.get(), &AudioPlayer::isPlayingChanged);
    player->load(constantFile(2, 0.25));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(playing.count(), 1);
    EXPECT_EQ(player->node().volume(), 1.0f) << "no fade-out";
    EXPECT_FALSE(player->engine().isRunning());
    EXPECT_TRUE(pull(100).empty()) << "nothing of the old file renders";
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(player->duration(), 2.0);
    EXPECT_EQ(settledBufferCount(), 0) << "the new file starts idle";

    playAtFullVolume();
    for (float v : pull(100))
        ASSERT_EQ(v, 0.25f);
}

TEST_F(AudioPlayerTest, SetGainJumpsOrRampsAndScalesTheRenderedSamples) {
    struct Case {
        const char* name;
        bool playing;
        bool smoothly;
        float to;
        bool ramps;
    } cases[] = {
        {"paused, smoothly", false, true, -6.0f, false},
        {"playing, smoothly", true, true, -6.0f, true},
        {"playing, 0.05 dB", true, true, 0.05f, false},
        {"playing, at once", true, false, -6.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makePlayer();
        player->load(constantFile(4, 0.25));
        playAtFullVolume();
        if (!c.playing) player->pause();

        QElapsedTimer clock;
        clock.start();
        player->setGain(c.to, c.smoothly);
        if (!c.ramps) {
            EXPECT_EQ(player->gainUnit().globalGain(), c.to);
        } else {
            EXPECT_EQ(player->gainUnit().globalGain(), 0.0f) << "a ramp starts where the gain was";
            bool between = false;
            ASSERT_TRUE(test::waitUntil([&] {
                const float g = player->gainUnit().globalGain();
                between = between || (g < 0.0f && g > c.to);
                return g == c.to;
            }));
            EXPECT_GE(clock.elapsed(), 495) << "the ramp lasts 0.5 s";
            EXPECT_TRUE(between);
        }
        if (!c.playing) playAtFullVolume();
        pull(AudioNode::maxBlockFrames);
        const float expected = 0.25f * std::pow(10.0f, c.to / 20.0f);
        for (float v : pull(200))
            ASSERT_NEAR(v, expected, 1e-6);
    }
}

TEST_F(AudioPlayerTest, AStaleCompletionAfterASeekChangesNothing) {
    player->load(countingFile(5));
    playAtFullVolume();
    waitForBuffers();
    // Play the first buffer back so that completions are flowing, then seek while three are in flight:
    // the stop inside the seek reports the three dropped buffers, all of an older generation.
    pull(AudioPlayer::bufferFrames + 10);
    ASSERT_TRUE(test::waitUntil([&] { return player->node().scheduledBufferCount() == 3; }));
    player->seek(1.0);
    EXPECT_EQ(settledBufferCount(AudioPlayer::buffersAhead), AudioPlayer::buffersAhead)
        << "only the fresh buffers are counted";

    player->pause();
    player->seek(2.0);
    EXPECT_EQ(settledBufferCount(), 0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 2.0);
}

TEST_F(AudioPlayerTest, AnEndOvertakenByASeekIsIgnored) {
    player->load(countingFile(1));
    playAtFullVolume();
    // Render the whole file and let the decode queue post its end, but do not run the main thread.
    while (player->node().scheduledBufferCount() > 0) {
        output->pull(4096);
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(200ms);
    player->seek(0.5);
    test::spinFor(100ms);
    EXPECT_TRUE(player->isPlaying()) << "the end belonged to the playback before the seek";
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);
}

TEST_F(AudioPlayerTest, AFileWithoutDurationPlaysToItsEndUnclamped) {
    const QString path = test::pipedFlac(QStringLiteral("player-piped.flac"), 2);
    player->load(path);
    ASSERT_EQ(player->error(), std::nullopt);
    ASSERT_DOUBLE_EQ(player->duration(), 0.0);
    player->play();
    waitForBuffers(1);
    ASSERT_TRUE(test::waitUntil([&] {
        pull(1024);
        return player->currentTime() >= 1.5;
    })) << "the position is not clamped to the unknown duration";
    playToTheEnd();
    // The end is where the audio ended, not the unknown duration of 0.
    EXPECT_NEAR(player->currentTime(), 2.0, 1e-9);
}

TEST_F(AudioPlayerTest, AFileThatCannotBeDecodedReportsIt) {
    player->load(countingFile(1));
    const QString text = QDir(test::scratchDirectory()).filePath(QStringLiteral("player-not-audio.txt"));
    test::writeAll(text, "just some words, no audio at all\n");
    QSignalSpy errors(player.get(), &AudioPlayer::errorChanged);
    for (const QString& path :
         {text, QDir(test::scratchDirectory()).filePath(QStringLiteral("missing.mp3"))}) {
        player->load(path);
        EXPECT_EQ(player->error(), std::optional<QString>(QStringLiteral("Can't decode this file")));
        EXPECT_DOUBLE_EQ(player->duration(), 0.0);
        EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
        player->play();
        EXPECT_FALSE(player->isPlaying());
    }
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last().value(0).toString(), QStringLiteral("Can't decode this file"));
    player->load(countingFile(1));
    EXPECT_EQ(player->error(), std::nullopt);
}

TEST_F(AudioPlayerTest, FadeOutAndStopAlwaysCompletesOnce) {
    player->load(countingFile(3));
    int completed = 0;
    // Not playing: at once.
    player->fadeOutAndStop([&] { ++completed; });
    EXPECT_EQ(completed, 1);

    // Playing: after the fade, stopped.
    player->load(countingFile(3));
    playAtFullVolume();
    player->fadeOutAndStop([&] {
        ++completed;
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->node().scheduledBufferCount(), 0);
    });
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(completed, 1);
    ASSERT_TRUE(test::waitUntil([&] { return completed == 2; }));

    // A play during the fade-out cannot cancel the stop the caller is waiting for.
    player->load(countingFile(3));
    playAtFullVolume();
    player->fadeOutAndStop([&] { ++completed; });
    player->play();
    EXPECT_EQ(completed, 3);
    EXPECT_FALSE(player->isPlaying());
    test::spinFor(150ms);
    EXPECT_EQ(completed, 3);
}

TEST_F(AudioPlayerTest, AnOutputThatFailsWhilePlayingPausesWithItsError) {
    player->load(countingFile(3));
    playAtFullVolume();
    const qint64 last = indexOf(pull(4000).back());
    output->fail(QStringLiteral("The audio server went away."));
    ASSERT_TRUE(test::waitUntil([&] { return !player->isPlaying(); }));
    EXPECT_EQ(player->error(), std::optional<QString>(QStringLiteral("The audio server went away.")));
    EXPECT_FALSE(player->engine().isRunning());

    // Playing again reopens the output and carries on from the frame after the last one rendered.
    player->play();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(test::waitUntil([&] { return player->node().volume() == 1.0f; }));
    const auto resumed = pull(AudioNode::maxBlockFrames + 10);
    EXPECT_EQ(indexOf(resumed.back()), last + AudioNode::maxBlockFrames + 10);
}

class AudioPlayerFailingOutputTest : public AudioPlayerTest {
protected:
    AudioPlayerFailingOutputTest()
        : AudioPlayerTest(
              NullAudioOutput::Options{.speed = 0, .failure = QStringLiteral("The device is busy.")}) {}
};

TEST_F(AudioPlayerFailingOutputTest, AnOutputThatCannotStartSetsTheError) {
    player->load(countingFile(1));
    player->play();
    EXPECT_EQ(player->error(), std::optional<QString>(QStringLiteral("The device is busy.")));
    EXPECT_FALSE(player->isPlaying());
}

TEST(AudioPlayer, GoingAwayWithWorkPendingIsSafe) {
    // Paced output, buffers in flight, a fade and a gain ramp running: nothing may reach the player
    // after it is gone.
    for (int round = 0; round < 5; ++round) {
        auto player = std::make_unique<AudioPlayer>(
            std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = 50, .latencyFrames = 512}));
        player->load(countingFile(3));
        player->play();
        test::spinFor(std::chrono::milliseconds(10 * round));
        player->setGain(-10, true);
        player->fadeOutAndStop([] {});
        player.reset();
        test::spinFor(20ms);
    }
}

} // namespace
} // namespace auralens
