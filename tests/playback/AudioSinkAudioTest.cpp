// Real playback through the system's audio server (a PulseAudio null sink under the test services).
#include "common/Media.h"
#include "common/TestSupport.h"

#include "playback/AudioPlayer.h"
#include "playback/engine/AudioSinkOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using namespace std::chrono_literals;

TEST(AudioSinkOutput, PlaysTwoSecondsInRealTime) {
    const QString path = test::ffmpegGenerated(QStringLiteral("sink-tone.mp3"), test::toneInput(8, 44100, 2));
    AudioPlayer player(std::make_unique<AudioSinkOutput>()); // the system output
    player.load(path);
    ASSERT_EQ(player.error(), std::nullopt);

    QElapsedTimer clock;
    clock.start();
    player.play();
    ASSERT_EQ(player.error(), std::nullopt) << player.errorText().toStdString();
    ASSERT_TRUE(player.isPlaying());
    const AudioOutput& output = const_cast<AudioEngine&>(player.engine()).output();
    ASSERT_TRUE(output.isRunning());

    constexpr qint64 twoSeconds = 2 * 44100;
    ASSERT_TRUE(test::waitUntil([&] { return output.framesPlayed() >= twoSeconds; }, 20000ms))
        << "the sink played " << output.framesPlayed() << " frames";
    const double played = double(output.framesPlayed()) / 44100;
    const double elapsed = double(clock.elapsed()) / 1000;
    EXPECT_GE(elapsed, 1.8) << "a real sink consumes in real time, not faster";
    EXPECT_LE(played, 2.2);

    // The position follows what was rendered, which runs ahead of what was heard by the sink's latency.
    test::spinFor(150ms);
    const double position = player.currentTime();
    const double playedNow = double(output.framesPlayed()) / 44100;
    EXPECT_GE(position, playedNow - 0.05);
    EXPECT_LE(position, playedNow + 0.6);
    EXPECT_GE(player.engine().framesRendered(), output.framesPlayed());
    // Buffers kept flowing: three were always ahead, so the position never stalled on the decoder.
    EXPECT_GE(player.node().scheduledBufferCount(), 1);

    player.stop();
    EXPECT_FALSE(output.isRunning());
}

// Runs in a child process without a reachable server (see below): the output must say it cannot
// start instead of pretending to play.
TEST(AudioSinkOutput, DISABLED_ChildWithoutAServer) {
    const QString path =
        test::ffmpegGenerated(QStringLiteral("sink-short.wav"), test::toneInput(1, 44100, 2));
    AudioPlayer player(std::make_unique<AudioSinkOutput>());
    player.load(path);
    player.play();
    EXPECT_FALSE(player.isPlaying());
    ASSERT_TRUE(player.error());
    EXPECT_FALSE(player.error()->isEmpty());
    EXPECT_FALSE(player.engine().isRunning());
}

TEST(AudioSinkOutput, WithoutAServerPlayReportsTheFailure) {
    // The audio server connection is made once per process, so the case runs in a child process
    // pointed at a server that does not exist.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/auralens-no-server");
    const auto result =
        test::run(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=AudioSinkOutput.DISABLED_ChildWithoutAServer")});
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput.toStdString()
                                  << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("[  PASSED  ] 1 test")) << result.standardOutput.toStdString();
}

} // namespace
} // namespace auralens
