// Shows the panel again and again over the given files, in process, for bench/panel.py: before each
// show it prints "request <CLOCK_MONOTONIC ns>", so that the first paint can be timed from outside by
// the X server's events; when the probe result comes in it prints the time of the view's update from
// the previous file to this one ("change <ns>"), and a little later the time of one more pass over
// the view with nothing changed ("relayout <ns>").
#include "panel/FileInfoModel.h"
#include "playback/engine/NullAudioOutput.h"
#include "ui/panel/InfoPanel.h"
#include "ui/panel/InfoView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1))
        files.append(QFileInfo(argument).absoluteFilePath());
    if (files.isEmpty()) {
        std::fputs("usage: bench_panel_show FILE… (rounds from AURALENS_BENCH_ROUNDS, default 20)\n", stderr);
        return 2;
    }
    const int rounds = qEnvironmentVariableIntValue("AURALENS_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("AURALENS_BENCH_ROUNDS")
                           : 20;
    auralens::ui::PanelServices services;
    services.audioOutput = [] {
        return std::make_unique<auralens::NullAudioOutput>(auralens::NullAudioOutput::Options{.speed = 1});
    };
    auralens::ui::InfoPanel panel(services);
    // The native window exists before the first show, so the watcher can follow it from the start.
    (void)panel.winId();
    spin(500);
    for (int round = 0; round < rounds; ++round) {
        panel.orderOut();
        spin(400);
        bool probed = false;
        // The update the probe result brings: the view goes from the previous file's rows to this one's
        // and is laid out and painted (what the event loop would do next, done at once).
        auto connection = QObject::connect(&panel.model(), &auralens::FileInfoModel::infoChanged, [&] {
            if (probed) return;
            probed = true;
            QElapsedTimer update;
            update.start();
            panel.infoView()->rebuild();
            panel.fitToContent();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            panel.repaint();
            std::printf("change %lld\n", update.nsecsElapsed());
            std::fflush(stdout);
        });
        std::printf("request %lld\n", monotonicNs());
        std::fflush(stdout);
        panel.show(files.at(round % files.size()));
        QElapsedTimer waited;
        waited.start();
        while (!probed && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
        spin(100);
        QElapsedTimer layout;
        layout.start();
        panel.infoView()->rebuild();
        panel.fitToContent();
        QCoreApplication::processEvents();
        std::printf("relayout %lld\n", layout.nsecsElapsed());
        std::fflush(stdout);
    }
    return 0;
}
