#pragma once

// An info panel over scratch preferences, a silent audio output and in-memory desktop services, and
// the generated media the panel tests share.
#include "common/FakeWorkspace.h"
#include "common/Media.h"
#include "common/TestSupport.h"
#include "panel/ModelFixture.h"

#include "inspection/AudioProbe.h"
#include "panel/FileInfoModel.h"
#include "platform/Share.h"
#include "platform/WindowActivation.h"
#include "playback/engine/NullAudioOutput.h"
#include "settings/AppSettings.h"
#include "support/UserDefaults.h"
#include "tagging/GenreSuggestions.h"
#include "ui/panel/InfoPanel.h"
#include "ui/panel/InfoView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

namespace auralens::test {

// Windows by number; the "active" one is whatever was activated last.
class FakeWindowActivation : public WindowActivation {
public:
    std::optional<WindowId> activeWindow() override { return active; }
    bool activate(WindowId window) override {
        activated.append(window);
        active = window;
        return true;
    }
    bool activateOwn(WindowId window) override {
        ownActivations.append(window);
        active = window;
        return true;
    }
    QString windowClass(WindowId) override { return QStringLiteral("org.gnome.Nautilus"); }
    QString windowInstance(WindowId) override { return QStringLiteral("nautilus"); }
    std::optional<qint64> windowProcess(WindowId) override { return 4242; }
    QList<WindowId> stackingOrder() override { return {fileManager}; }
    std::optional<QRect> frameGeometry(WindowId window) override {
        return window == fileManager ? fileManagerFrame : std::nullopt;
    }

    static constexpr WindowId fileManager = 0x600001;
    std::optional<WindowId> active = fileManager;
    QList<WindowId> activated;
    QList<WindowId> ownActivations;
    // Where the window manager says the file manager's window is; unknown by default.
    std::optional<QRect> fileManagerFrame;
};

class FakeShare : public Share {
public:
    void copyFile(const QString& file) override { copied.append(file); }
    void sendByEmail(const QString& file, Failed) override { mailed.append(file); }
    void showInFolder(const QString& file, Failed) override { shown.append(file); }
    QStringList copied, mailed, shown;
};

// A ten-second MP3 with title, artist, album, genre and track tags and a cover.
inline QString coverMP3() {
    return ffmpegGenerated(QStringLiteral("panel-cover.mp3"),
                           QStringList{QStringLiteral("-f"),
                                       QStringLiteral("lavfi"),
                                       QStringLiteral("-i"),
                                       QStringLiteral("sine=frequency=440:sample_rate=44100:duration=10"),
                                       QStringLiteral("-f"),
                                       QStringLiteral("lavfi"),
                                       QStringLiteral("-i"),
                                       QStringLiteral("testsrc2=size=300x300:rate=1:duration=1"),
                                       QStringLiteral("-map"),
                                       QStringLiteral("0:a"),
                                       QStringLiteral("-map"),
                                       QStringLiteral("1:v"),
                                       QStringLiteral("-frames:v"),
                                       QStringLiteral("1"),
                                       QStringLiteral("-c:a"),
                                       QStringLiteral("libmp3lame"),
                                       QStringLiteral("-c:v"),
                                       QStringLiteral("mjpeg"),
                                       QStringLiteral("-id3v2_version"),
                                       QStringLiteral("3"),
                                       QStringLiteral("-disposition:v"),
                                       QStringLiteral("attached_pic"),
                                       QStringLiteral("-metadata"),
                                       QStringLiteral("title=Old Title"),
                                       QStringLiteral("-metadata"),
                                       QStringLiteral("artist=Someone"),
                                       QStringLiteral("-metadata"),
                                       QStringLiteral("album=Some Album"),
                                       QStringLiteral("-metadata"),
                                       QStringLiteral("date=2021-05-01"),
                                       QStringLiteral("-metadata"),
                                       QStringLiteral("genre=Jazz"),
                                       QStringLiteral("-metadata"),
                                       QStringLiteral("track=3/12"),
                                       QStringLiteral("-metadata"),
                                       QStringLiteral("comment=Recorded live")});
}

// A FLAC without a cover, with lyrics.
inline QString lyricsFLAC() {
    return ffmpegGenerated(
        QStringLiteral("panel-lyrics.flac"),
        toneInput(20) + QStringList{QStringLiteral("-metadata"), QStringLiteral("title=Morning Song"),
                                    QStringLiteral("-metadata"), QStringLiteral("artist=The Band"),
                                    QStringLiteral("-metadata"),
                                    QStringLiteral("lyrics=[00:01.00]First line\n[00:02.00]Second line\n"
                                                   "[Chorus]\nThird line\nFourth line")});
}

// An MP3 without tags.
inline QString untaggedMP3() {
    return ffmpegGenerated(QStringLiteral("panel-plain.mp3"),
                           toneInput(3) + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                      QStringLiteral("-write_id3v2"), QStringLiteral("0")});
}

// The file URI as RFC 8089 and RFC 3986 have it, built byte by byte: everything but the unreserved
// characters and the path's slashes is percent-encoded.
inline QString expectedFileUri(const QString& path) {
    QString uri = QStringLiteral("file://");
    for (const char c : path.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            uri.append(QLatin1Char(c));
        else
            uri.append(QLatin1Char('%') +
                       QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper());
    }
    return uri;
}

// File names that break a careless URI or command line.
inline const QStringList awkwardFileNames = {
    QStringLiteral("with space.mp3"), QStringLiteral("hash#1?.mp3"),
    QStringLiteral("100% sure.mp3"),  QStringLiteral("Motörhead – Ace 音.mp3"),
    QStringLiteral("two\nlines.mp3"), QStringLiteral("-rf --help.mp3"),
};

class PanelFixture : public ::testing::Test {
protected:
    // Over the in-memory window activation and share menu, or over real ones.
    explicit PanelFixture(WindowActivation* realActivation = nullptr, Share* realShare = nullptr)
        : defaults(
              QDir(scratchDirectory()).filePath(QStringLiteral("panel-defaults-%1.json").arg(++instances))),
          settings(defaults), genres(defaults) {
        settings.setAutoplay(false);
        settings.setNormalizeLoudness(false);
        settings.setStartPosition(StartPosition::beginning);
        ui::PanelServices services;
        services.activation = realActivation ? realActivation : &activation;
        services.workspace = &workspace;
        services.share = realShare ? realShare : &share;
        services.settings = &settings;
        services.genres = &genres;
        services.defaults = &defaults;
        services.audioOutput = [] {
            return std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = 0});
        };
        panel = std::make_unique<ui::InfoPanel>(services);
        realShowAlert = panel->showAlert;
        panel->showAlert = [this](const Alert& alert) {
            alerts.append(alert);
            return alertAnswer;
        };
        QObject::connect(&panel->model(), &FileInfoModel::infoChanged, [this] { ++probesApplied; });
        QObject::connect(&panel->model(), &FileInfoModel::errorChanged, [this] { ++probesApplied; });
    }

    ~PanelFixture() override {
        panel.reset();
        FileInfoModel::tagWriteQueue().sync([] {});
    }

    FileInfoModel& model() { return panel->model(); }
    ui::InfoView& view() { return *panel->infoView(); }

    // Shows a file and waits until its probe result is in and the view shows it.
    void showAndWait(const QString& path) {
        const int before = probesApplied;
        panel->show(path);
        if (model().isAudio()) {
            ASSERT_TRUE(waitUntil([&] { return probesApplied > before; })) << path.toStdString();
        }
        spinFor(std::chrono::milliseconds(60));
    }

    void waitForWrites() {
        ASSERT_TRUE(waitUntil([&] { return !model().isWriting(); }));
        spinFor(std::chrono::milliseconds(60));
    }

    static std::optional<QString> tagOf(const QString& path, const QString& key) {
        auto probed = AudioProbe::probe(path);
        return probed ? probed->tag(key) : std::nullopt;
    }

    static inline int instances = 0;
    UserDefaults defaults;
    AppSettings settings;
    GenreSuggestions genres;
    FakeWindowActivation activation;
    FakeWorkspace workspace;
    FakeShare share;
    std::unique_ptr<ui::InfoPanel> panel;
    QList<Alert> alerts;
    int alertAnswer = 0;
    // The panel's own message box, for tests that answer it on the screen.
    std::function<int(const Alert&)> realShowAlert;
    int probesApplied = 0;
};

} // namespace auralens::test
