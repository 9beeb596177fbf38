#pragma once

// A file info model over scratch preferences, a null audio output that renders only when asked, and
// an alert presenter that records; plus the generated media the model tests share.
#include "common/FakeAlertPresenter.h"
#include "common/Media.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"

#include "inspection/AudioProbe.h"
#include "panel/FileInfoModel.h"
#include "playback/AudioPlayer.h"
#include "playback/engine/NullAudioOutput.h"
#include "settings/AppSettings.h"
#include "support/UserDefaults.h"
#include "tagging/GenreSuggestions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace auralens::test {

// A fresh scratch folder holding a copy of `source` under `name`.
inline QString copyAs(const QString& source, const QString& name) {
    const QString copy = copyToScratch(source);
    const QString target = QFileInfo(copy).dir().filePath(name);
    if (target != copy && !QFile::rename(copy, target)) throw std::runtime_error("cannot rename the copy");
    return target;
}

// Mono 8 kHz WAV: cheap to probe, decode and measure, and exact in length.
inline QString wavFile(double seconds) {
    return ffmpegGenerated(QStringLiteral("model-%1s.wav").arg(seconds), toneInput(seconds, 8000, 1, 440));
}

// A ten-second MP3 with title, artist, genre and track tags.
inline QString taggedMP3() {
    return ffmpegGenerated(QStringLiteral("model-tagged.mp3"),
                           toneInput(10) +
                               QStringList{QStringLiteral("-metadata"), QStringLiteral("title=Old Title"),
                                           QStringLiteral("-metadata"), QStringLiteral("artist=Someone"),
                                           QStringLiteral("-metadata"), QStringLiteral("genre=Jazz"),
                                           QStringLiteral("-metadata"), QStringLiteral("track=3"),
                                           QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
}

// An MP3 without any tags.
inline QString plainMP3() {
    return ffmpegGenerated(QStringLiteral("model-plain.mp3"),
                           toneInput(3) + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                      QStringLiteral("-write_id3v2"), QStringLiteral("0")});
}

// The tags an outside reader finds in a file's container, keys lower-cased.
inline QJsonObject outsideTags(const QString& path) {
    const QJsonObject tags =
        ffprobe(path).value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    QJsonObject lower;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        lower.insert(it.key().toLower(), it.value());
    return lower;
}

class ModelFixture : public ::testing::Test {
protected:
    ModelFixture()
        : defaults(
              QDir(scratchDirectory()).filePath(QStringLiteral("model-defaults-%1.json").arg(++instances))),
          settings(defaults), genres(defaults) {
        settings.setAutoplay(false);
        settings.setNormalizeLoudness(false);
        settings.setStartPosition(StartPosition::beginning);
        settings.setKeepModificationDate(true);
        makeModel();
    }

    ~ModelFixture() override {
        model.reset();
        FileInfoModel::tagWriteQueue().sync([] {});
    }

    void makeModel() {
        model = std::make_unique<FileInfoModel>(
            settings, genres, std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = 0}));
        model->setAlertPresenter(&alerts);
        QObject::connect(model.get(), &FileInfoModel::infoChanged, [this] { ++probesApplied; });
        model->suspendHotKeys = [this](bool on) { hotKeyCalls.append(on); };
        model->requestKeyboard = [this](bool on) { keyboardCalls.append(on); };
        model->didRename = [this](const QString& from, const QString& to) { renames.append({from, to}); };
    }

    // Loads a file and waits until its probe result (or its absence, for a file that is not audio)
    // has been applied.
    void loadAndWait(const QString& path) {
        const int before = probesApplied;
        model->load(path);
        ASSERT_TRUE(waitUntil([&] { return probesApplied > before; })) << path.toStdString();
    }

    void waitForLoudness() {
        ASSERT_TRUE(waitUntil([&] { return !model->measuringLoudness(); }));
    }

    // Waits until every write submitted so far has been applied back on the main thread.
    void waitForWrites() {
        ASSERT_TRUE(waitUntil([&] { return !model->isWriting(); }));
    }

    std::optional<QString> tagOf(const QString& path, const QString& key) {
        auto probed = AudioProbe::probe(path);
        if (!probed) return std::nullopt;
        return probed->tag(key);
    }

    static inline int instances = 0;
    UserDefaults defaults;
    AppSettings settings;
    GenreSuggestions genres;
    FakeAlertPresenter alerts;
    std::unique_ptr<FileInfoModel> model;
    int probesApplied = 0;
    QList<bool> hotKeyCalls;
    QList<bool> keyboardCalls;
    QList<QPair<QString, QString>> renames;
};

} // namespace auralens::test
