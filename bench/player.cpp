// Playback costs of AudioPlayer: the time from play() to the first frame handed to the output, and
// the CPU the process uses while a file plays in real time. bench/player.sh runs it beside FFmpeg
// decoding the same file at real-time pace, the reference.
//
//   bench_player [--system] [--seconds N] [--runs N] FILE
//
// The null output consumes frames in real time in periods of 512 frames, like a device would;
// --system plays through the system's audio output instead (run it under scripts/with-services.sh
// on a machine without sound). Goals: CPU < 3 % of one core; play to first frame < 30 ms.

#include "playback/AudioPlayer.h"
#include "playback/engine/AudioSinkOutput.h"
#include "playback/engine/NullAudioOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

using namespace auralens;

namespace {

std::unique_ptr<AudioOutput> makeOutput(bool system) {
    if (system) return std::make_unique<AudioSinkOutput>();
    return std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = 1.0, .periodFrames = 512});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool system = false;
    double seconds = 10;
    int runs = 20;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--system") == 0)
            system = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "usage: bench_player [--system] [--seconds N] [--runs N] FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(file);
    const char* outputName = system ? "system output" : "null output";

    AudioPlayer player(makeOutput(system));

    // Play to the first rendered frame of the file, from a freshly loaded file each time (the engine
    // and the output start from stopped, as after every load).
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        player.load(path);
        if (player.error()) {
            std::fprintf(stderr, "%s: %s\n", file, qPrintable(player.errorText()));
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        player.play();
        if (player.error()) {
            std::fprintf(stderr, "cannot play: %s\n", qPrintable(player.errorText()));
            return 1;
        }
        while (!player.node().playerTime()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                std::fprintf(stderr, "no frame rendered within 5 s\n");
                return 1;
            }
            std::this_thread::yield();
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        player.stop();
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("play to first frame (%s, %d runs): median %.2f ms, max %.2f ms\n", outputName, runs,
                latencies[latencies.size() / 2], latencies.back());

    // CPU while playing: process CPU time over wall time, the main thread idling in its event loop.
    player.load(path);
    if (player.duration() > 0) seconds = std::min(seconds, player.duration() - 0.5);
    const std::clock_t cpuStart = std::clock();
    QElapsedTimer wall;
    wall.start();
    player.play();
    QTimer::singleShot(std::chrono::milliseconds(qint64(seconds * 1000)), &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double played = player.currentTime();
    player.stop();
    std::printf("CPU while playing (%s, %.1f s wall, %.1f s of audio): %.2f %% of one core\n", outputName,
                elapsed, played, 100.0 * cpu / elapsed);
    return 0;
}
