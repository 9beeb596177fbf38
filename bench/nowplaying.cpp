// The cost of the media controls: CPU of the whole process while a file plays (paced null output,
// real time) without and with the MPRIS player on the session bus, and the delay from a PlayPause
// call of another bus client to the player's change of state.
//
//   scripts/with-services.sh build/bench/bench_nowplaying [seconds]
#include "panel/FileInfoModel.h"
#include "platform/linux/NowPlayingMpris.h"
#include "playback/AudioPlayer.h"
#include "playback/engine/NullAudioOutput.h"
#include "settings/AppSettings.h"
#include "support/UserDefaults.h"
#include "tagging/GenreSuggestions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds per second of playback.
double playingCost(FileInfoModel& model, const QString& file, int seconds) {
    model.load(file);
    spin(500);
    model.player().play();
    spin(300);
    const double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(seconds * 1000);
    const double cost = (cpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
    model.player().pause();
    model.unload();
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"bench.mp3"_s);
    if (QProcess::execute(u"ffmpeg"_s, {u"-y"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                        u"sine=frequency=440:duration=600"_s, u"-metadata"_s,
                                        u"title=Bench"_s, u"-c:a"_s, u"libmp3lame"_s, file}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test file\n");
        return 1;
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run under scripts/with-services.sh\n");
        return 1;
    }

    UserDefaults defaults(dir.filePath(u"defaults.json"_s));
    AppSettings settings(defaults);
    settings.setAutoplay(false);
    GenreSuggestions genres(defaults);
    FileInfoModel model(settings, genres, std::make_unique<NullAudioOutput>(NullAudioOutput::Options{}));

    // Alternate the two forms so that drifts of the machine's load hit both.
    std::vector<double> without, with;
    auto mpris = std::make_shared<NowPlayingMpris>();
    for (int round = 0; round < 3; ++round) {
        model.setNowPlayingCenter(nullptr);
        without.push_back(playingCost(model, file, seconds));
        model.setNowPlayingCenter(mpris);
        with.push_back(playingCost(model, file, seconds));
    }
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    std::printf("playing, CPU per second of playback (median of 3 × %d s):\n", seconds);
    std::printf("  without media controls: %.2f %%\n", without[1] * 100);
    std::printf("  with MPRIS player:      %.2f %%\n", with[1] * 100);
    std::printf("  difference:             %+.2f %%\n", (with[1] - without[1]) * 100);

    // Delay from another client's PlayPause to the player's state change.
    model.load(file);
    spin(500);
    auto client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"media-keys"_s);
    std::vector<double> delays;
    for (int i = 0; i < 40; ++i) {
        const bool before = model.player().isPlaying();
        QElapsedTimer timer;
        QEventLoop loop;
        const auto connection =
            QObject::connect(&model.player(), &AudioPlayer::isPlayingChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        timer.start();
        client.asyncCall(QDBusMessage::createMethodCall(NowPlayingMpris::serviceName,
                                                        NowPlayingMpris::objectPath,
                                                        u"org.mpris.MediaPlayer2.Player"_s, u"PlayPause"_s));
        loop.exec();
        QObject::disconnect(connection);
        if (model.player().isPlaying() != before) delays.push_back(double(timer.nsecsElapsed()) / 1e6);
        spin(50);
    }
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("media key → state: no change seen\n");
        return 1;
    }
    std::printf("media key (PlayPause over the bus) → player state, %zu calls: median %.2f ms, max %.2f ms\n",
                delays.size(), delays[delays.size() / 2], delays.back());
    model.setNowPlayingCenter(nullptr);
    QDBusConnection::disconnectFromBus(u"media-keys"_s);
    return 0;
}
