// What the listener hears when playback fades out before a save: recorded from the PulseAudio null
// sink's monitor under the test services, the audio must fall away smoothly to silence instead of
// being cut at the level still in the output's buffer.
#include "common/Media.h"
#include "common/TestSupport.h"

#include "playback/AudioPlayer.h"
#include "playback/engine/AudioSinkOutput.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace auralens {
namespace {

using namespace std::chrono_literals;

constexpr int rate = 44100;

// The left channel of everything the default sink played while it ran.
class MonitorRecording {
public:
    explicit MonitorRecording(const QString& file) : file_(file) {
        process_.setStandardOutputFile(file_);
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--format=float32le"),
                        QStringLiteral("--channels=2"), QStringLiteral("--rate=%1").arg(rate),
                        QStringLiteral("--latency-msec=10"), QStringLiteral("--raw")});
    }
    bool started() { return process_.waitForStarted(5000); }
    std::vector<float> stop() {
        process_.terminate();
        process_.waitForFinished(5000);
        const QByteArray bytes = test::readAll(file_);
        std::vector<float> left;
        const qsizetype frames = bytes.size() / qsizetype(2 * sizeof(float));
        left.reserve(size_t(frames));
        for (qsizetype i = 0; i < frames; ++i) {
            float sample;
            std::memcpy(&sample, bytes.constData() + i * 2 * sizeof(float), sizeof sample);
            left.push_back(sample);
        }
        return left;
    }

private:
    QString file_;
    QProcess process_;
};

double peak(const std::vector<float>& samples, size_t from, size_t to) {
    double largest = 0;
    for (size_t i = from; i < to; ++i)
        largest = std::max(largest, double(std::fabs(samples[i])));
    return largest;
}

double dbfs(double amplitude) {
    return amplitude > 0 ? 20 * std::log10(amplitude) : -1000;
}

TEST(FadeAudio, AFadeOutBeforeAStopIsHeardToTheEnd) {
    // A tone at about -9 dBFS: a cut at that level would be a loud click.
    const QString tone =
        test::ffmpegGenerated(QStringLiteral("fade-tone.wav"),
                              test::toneInput(10, rate, 2, 440) +
                                  QStringList{QStringLiteral("-af"), QStringLiteral("volume=12dB")});
    MonitorRecording recording(
        QDir(test::scratchFolder(QStringLiteral("fade"))).filePath(QStringLiteral("monitor.raw")));
    ASSERT_TRUE(recording.started());
    test::spinFor(300ms);

    AudioPlayer player(std::make_unique<AudioSinkOutput>());
    player.load(tone);
    player.play();
    ASSERT_TRUE(player.isPlaying()) << player.errorText().toStdString();
    const AudioOutput& output = const_cast<AudioEngine&>(player.engine()).output();
    ASSERT_TRUE(test::waitUntil([&] { return output.framesPlayed() >= rate; }, 20s));

    bool stopped = false;
    player.fadeOutAndStop([&] { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }, 5s));
    test::spinFor(500ms);
    const std::vector<float> left = recording.stop();

    // The tone was heard at its level.
    ASSERT_GT(left.size(), size_t(rate));
    ASSERT_GT(dbfs(peak(left, 0, left.size())), -10.0);
    // The last sound before the silence.
    size_t end = left.size();
    while (end > 0 && std::fabs(left[end - 1]) < 1e-5f)
        --end;
    ASSERT_GT(end, size_t(rate / 10));

    // No step: the last millisecond before silence is below -40 dBFS …
    EXPECT_LT(dbfs(peak(left, end - rate / 1000, end)), -40.0);
    // … and the last 100 ms fall away: every 10 ms is no louder than the one before it.
    const size_t window = rate / 100;
    double previous = peak(left, end - 10 * window, end - 9 * window);
    for (size_t w = 9; w >= 1; --w) {
        const double level = peak(left, end - w * window, end - (w - 1) * window);
        EXPECT_LE(level, previous * 1.05 + 1e-4) << "window " << (10 - w) << " of the last 100 ms";
        previous = level;
    }
    EXPECT_LT(dbfs(peak(left, end - window, end)), -15.0) << "the last 10 ms are part of the fade";
}

} // namespace
} // namespace auralens
