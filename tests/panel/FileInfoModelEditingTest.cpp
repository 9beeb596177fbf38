// The editing half of the model: the edit state machine, saving with playback paused around the
// write, the reload afterwards, renaming, filling tags in from the name and writing the cover.
#include "ModelFixture.h"

#include "common/ScratchMount.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>

namespace auralens {
namespace {

using namespace std::chrono_literals;
using test::ModelFixture;
using test::outsideTags;
using test::spinFor;
using test::waitUntil;

class FileInfoModelEditingTest : public ModelFixture {
protected:
    // A fresh, writable copy of the tagged MP3, loaded and probed.
    QString loadedCopy(const QString& name = QStringLiteral("song.mp3")) {
        const QString file = test::copyAs(test::taggedMP3(), name);
        loadAndWait(file);
        return file;
    }

    // Runs an edit of one row from start to Return.
    void edit(const QString& key, const QString& text) {
        model->beginTagEdit(key, model->info()->tag(key).value_or(QString()));
        model->setTagDraft(text);
        model->commitTagEdit();
    }

    // Waits for the writes and, when the written file is still shown, for its reload.
    void waitForSave(int probesBefore) {
        waitForWrites();
        ASSERT_TRUE(waitUntil([&] { return probesApplied > probesBefore; }));
    }
};

TEST_F(FileInfoModelEditingTest, OnlyTheKnownTagsAndTheNameAreEditable) {
    loadedCopy();
    for (const auto& [display, property] : FileInfoModel::editableTags()) {
        EXPECT_TRUE(model->canEdit(display)) << display.toStdString();
        EXPECT_EQ(FileInfoModel::propertyKey(display), property);
    }
    EXPECT_EQ(FileInfoModel::editableTags().size(), 11);
    EXPECT_TRUE(model->canEdit(QStringLiteral("file_name")));
    EXPECT_FALSE(model->canEdit(QStringLiteral("lyrics")));
    EXPECT_FALSE(model->canEdit(QStringLiteral("performer")));
    EXPECT_EQ(FileInfoModel::propertyKey(QStringLiteral("album_artist")), QStringLiteral("ALBUMARTIST"));

    // Before the probe of a load is in, nothing is editable.
    model->load(test::copyAs(test::taggedMP3(), QStringLiteral("other.mp3")));
    EXPECT_FALSE(model->canEdit(QStringLiteral("title")));
    model->beginTagEdit(QStringLiteral("title"), QStringLiteral("x"));
    EXPECT_FALSE(model->editingTag());
}

TEST_F(FileInfoModelEditingTest, ARenameNeedsAWritableFolder) {
    const QString file = loadedCopy();
    EXPECT_TRUE(model->canRename());
    auto view = test::ScratchMount::readOnlyView(QFileInfo(file).absolutePath());
    if (!view.available()) GTEST_SKIP() << "needs root for a read-only mount";
    loadAndWait(view.filePath(QStringLiteral("song.mp3")));
    EXPECT_FALSE(model->canRename());
    EXPECT_FALSE(model->canEdit(QStringLiteral("file_name")));
    model->unload();
    EXPECT_FALSE(model->canRename());
}

TEST_F(FileInfoModelEditingTest, BeginningAnotherRowCommitsTheFirst) {
    const QString file = loadedCopy();
    const int before = probesApplied;
    model->beginTagEdit(QStringLiteral("title"), QStringLiteral("Old Title"));
    EXPECT_EQ(model->editingTag(), QStringLiteral("title"));
    EXPECT_EQ(model->editingURL(), file);
    EXPECT_EQ(hotKeyCalls, QList<bool>{true});
    EXPECT_EQ(keyboardCalls, QList<bool>{true});
    model->setTagDraft(QStringLiteral("New Title"));

    model->beginTagEdit(QStringLiteral("album"), QString());
    EXPECT_EQ(model->editingTag(), QStringLiteral("album"));
    // The title shows its new value at once, with the saving indicator.
    EXPECT_EQ(model->savedTag(), (SavedTag{QStringLiteral("title"), QStringLiteral("New Title")}));
    EXPECT_EQ(model->savingTag(), QStringLiteral("title"));
    EXPECT_EQ(hotKeyCalls, (QList<bool>{true, false, true}));
    EXPECT_EQ(model->tagDraft(), QString());

    waitForSave(before);
    EXPECT_EQ(outsideTags(file).value(QStringLiteral("title")).toString(), QStringLiteral("New Title"));
    EXPECT_EQ(model->info()->tag(QStringLiteral("title")), QStringLiteral("New Title"));
    EXPECT_FALSE(model->savedTag());
    // The edit of the second row is still open.
    EXPECT_EQ(model->editingTag(), QStringLiteral("album"));
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(FileInfoModelEditingTest, CommitsThatWriteNothing) {
    struct Case {
        const char* name;
        QString draft;
        bool escape;
    };
    const Case cases[] = {
        {"Escape", QStringLiteral("Changed"), true},
        {"the starting value with spaces around it", QStringLiteral("  Old Title \n"), false},
        {"the starting value", QStringLiteral("Old Title"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = loadedCopy();
        const QByteArray bytes = test::readAll(file);
        hotKeyCalls.clear();
        model->beginTagEdit(QStringLiteral("title"), QStringLiteral("Old Title"));
        model->setTagDraft(c.draft);
        if (c.escape)
            model->endTagEdit();
        else
            model->commitTagEdit();
        EXPECT_FALSE(model->editingTag());
        EXPECT_EQ(hotKeyCalls, (QList<bool>{true, false}));
        EXPECT_FALSE(model->isWriting());
        EXPECT_FALSE(model->savingTag());
        // Nothing left to commit either.
        model->commitTagEdit();
        spinFor(100ms);
        EXPECT_EQ(test::readAll(file), bytes);
    }
}

TEST_F(FileInfoModelEditingTest, AStartingValueEndingInASpaceIsWrittenTrimmed) {
    const QString file = loadedCopy();
    const int before = probesApplied;
    model->beginTagEdit(QStringLiteral("title"), QStringLiteral("Old Title "));
    model->commitTagEdit();
    waitForSave(before);
    EXPECT_EQ(outsideTags(file).value(QStringLiteral("title")).toString(), QStringLiteral("Old Title"));
}

TEST_F(FileInfoModelEditingTest, AnEmptyValueRemovesTheTag) {
    const QString file = loadedCopy();
    const int before = probesApplied;
    edit(QStringLiteral("genre"), QStringLiteral("   "));
    waitForSave(before);
    EXPECT_FALSE(outsideTags(file).contains(QStringLiteral("genre")));
    EXPECT_FALSE(model->info()->tag(QStringLiteral("genre")));
    EXPECT_EQ(outsideTags(file).value(QStringLiteral("title")).toString(), QStringLiteral("Old Title"));
}

TEST_F(FileInfoModelEditingTest, TheSavingIndicatorStaysAtLeastItsMinimum) {
    loadedCopy();
    QElapsedTimer clock;
    clock.start();
    edit(QStringLiteral("album"), QStringLiteral("Album"));
    ASSERT_EQ(model->savingTag(), QStringLiteral("album"));
    ASSERT_TRUE(waitUntil([&] { return !model->savingTag(); }));
    EXPECT_GE(clock.elapsed(), 790);
}

TEST_F(FileInfoModelEditingTest, LoadingAnotherFileClearsTheSavingIndicator) {
    const QString file = loadedCopy();
    edit(QStringLiteral("album"), QStringLiteral("Kept"));
    ASSERT_EQ(model->savingTag(), QStringLiteral("album"));
    model->load(file);
    EXPECT_EQ(model->savingTag(), QStringLiteral("album"));
    model->load(test::copyAs(test::taggedMP3(), QStringLiteral("other.mp3")));
    EXPECT_FALSE(model->savingTag());
    waitForWrites();
    EXPECT_EQ(outsideTags(file).value(QStringLiteral("album")).toString(), QStringLiteral("Kept"));
}

TEST_F(FileInfoModelEditingTest, SavingAPlayingFileFadesWritesReloadsAndResumes) {
    const QString file = loadedCopy();
    model->setLyricsExpanded(true);
    model->setShowAllTags(true);
    model->player().play();
    model->player().seek(1.0);
    QList<bool> playing;
    QObject listening;
    QObject::connect(&model->player(), &AudioPlayer::isPlayingChanged, &listening,
                     [&](bool on) { playing.append(on); });
    const int before = probesApplied;
    edit(QStringLiteral("title"), QStringLiteral("While Playing"));
    // Fading out first: the player has not stopped yet.
    EXPECT_TRUE(model->player().isPlaying());
    waitForSave(before);
    EXPECT_EQ(outsideTags(file).value(QStringLiteral("title")).toString(), QStringLiteral("While Playing"));
    // Stopped for the write, playing again after the reload, where it was, in the same layout.
    EXPECT_EQ(playing, (QList<bool>{false, true}));
    EXPECT_DOUBLE_EQ(model->player().currentTime(), 1.0);
    EXPECT_TRUE(model->lyricsExpanded());
    EXPECT_TRUE(model->showAllTags());
}

// Quitting right after an edit of a playing file, or the model going away: the write must not be
// lost in the fade-out.
TEST_F(FileInfoModelEditingTest, GoingAwayDuringTheFadeOutStillWrites) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "model destroyed" : "finishWrites");
        if (!model) makeModel();
        const QString file = loadedCopy();
        model->player().play();
        edit(QStringLiteral("title"), QStringLiteral("Last Words"));
        ASSERT_TRUE(model->player().isPlaying()); // still fading
        if (destroy) {
            model.reset();
            FileInfoModel::tagWriteQueue().sync([] {});
        } else {
            model->finishWrites();
        }
        EXPECT_EQ(outsideTags(file).value(QStringLiteral("title")).toString(), QStringLiteral("Last Words"));
    }
}

TEST_F(FileInfoModelEditingTest, APausedFileStaysPausedEvenWithAutoplay) {
    settings.setAutoplay(true);
    const QString file = loadedCopy();
    ASSERT_TRUE(model->player().isPlaying());
    model->player().pause();
    bool everPlayed = false;
    QObject listening;
    QObject::connect(&model->player(), &AudioPlayer::isPlayingChanged, &listening,
                     [&](bool playing) { everPlayed |= playing; });
    const int before = probesApplied;
    edit(QStringLiteral("title"), QStringLiteral("While Paused"));
    waitForSave(before);
    EXPECT_EQ(outsideTags(file).value(QStringLiteral("title")).toString(), QStringLiteral("While Paused"));
    EXPECT_FALSE(model->player().isPlaying());
    EXPECT_FALSE(everPlayed);
}

TEST_F(FileInfoModelEditingTest, SteppingAwayStillWritesTheFirstFile) {
    settings.setAutoplay(true);
    const QString first = loadedCopy(QStringLiteral("first.mp3"));
    const QString second = test::copyAs(test::taggedMP3(), QStringLiteral("second.mp3"));
    model->beginTagEdit(QStringLiteral("title"), QStringLiteral("Old Title"));
    model->setTagDraft(QStringLiteral("Written Later"));
    loadAndWait(second); // commits the edit
    waitForWrites();
    EXPECT_EQ(outsideTags(first).value(QStringLiteral("title")).toString(), QStringLiteral("Written Later"));
    EXPECT_EQ(model->url(), second);
    EXPECT_EQ(model->info()->tag(QStringLiteral("title")), QStringLiteral("Old Title"));
    // The second file plays on; the write did not reload or resume anything.
    EXPECT_TRUE(model->player().isPlaying());
    EXPECT_FALSE(model->savingTag());
}

TEST_F(FileInfoModelEditingTest, AFailedWriteIsReportedByTheFileItWasFor) {
    const QString first = loadedCopy(QStringLiteral("locked.mp3"));
    test::ImmutableFile lock(first);
    if (!lock.available()) GTEST_SKIP() << "needs root for an immutable file";
    const QString second = test::copyAs(test::taggedMP3(), QStringLiteral("second.mp3"));
    model->beginTagEdit(QStringLiteral("title"), QStringLiteral("Old Title"));
    model->setTagDraft(QStringLiteral("Never"));
    loadAndWait(second);
    waitForWrites();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Couldn't save the tag"));
    EXPECT_EQ(alerts.alerts[0].informativeText,
              QStringLiteral("\"locked.mp3\" is locked, or you don't have permission to change it."));
    EXPECT_EQ(outsideTags(first).value(QStringLiteral("title")).toString(), QStringLiteral("Old Title"));
}

TEST_F(FileInfoModelEditingTest, AFailedWriteOfTheShownFileReloadsItAndReports) {
    const QString file = loadedCopy(QStringLiteral("locked.mp3"));
    test::ImmutableFile lock(file);
    if (!lock.available()) GTEST_SKIP() << "needs root for an immutable file";
    const int before = probesApplied;
    edit(QStringLiteral("title"), QStringLiteral("Never"));
    waitForSave(before);
    EXPECT_FALSE(model->savedTag());
    EXPECT_EQ(model->info()->tag(QStringLiteral("title")), QStringLiteral("Old Title"));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts[0].informativeText.startsWith(QStringLiteral("\"locked.mp3\"")));
}

TEST_F(FileInfoModelEditingTest, KeepingTheModificationDate) {
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        settings.setKeepModificationDate(keep);
        const QString file = test::copyAs(test::taggedMP3(), QStringLiteral("dated.mp3"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        loadAndWait(file);
        const int before = probesApplied;
        edit(QStringLiteral("album"), QStringLiteral("Dated"));
        waitForSave(before);
        ASSERT_EQ(outsideTags(file).value(QStringLiteral("album")).toString(), QStringLiteral("Dated"));
        EXPECT_EQ(QFileInfo(file).lastModified() == old, keep);
    }
}

TEST_F(FileInfoModelEditingTest, RenameCases) {
    struct Case {
        const char* name;
        QString typed;
        QString expectedName; // empty: the file keeps its name
        bool otherFileNamedTaken = false;
        QString alert = {};
    };
    const Case cases[] = {
        {"a plain rename", QStringLiteral("Better Name"), QStringLiteral("Better Name.mp3")},
        {"a change of letter case", QStringLiteral("A"), QStringLiteral("A.mp3")},
        {"spaces only", QStringLiteral("   "), QString()},
        {"unsafe characters", QStringLiteral("AC/DC: Live"), QStringLiteral("AC-DC - Live.mp3")},
        {"the same name", QStringLiteral("a"), QString()},
        {"an existing file", QStringLiteral("taken"), QString(), true,
         QStringLiteral("A file named \"taken.mp3\" already exists in this folder.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.alerts.clear();
        renames.clear();
        const QString file = loadedCopy(QStringLiteral("a.mp3"));
        const QString folder = QFileInfo(file).absolutePath();
        if (c.otherFileNamedTaken)
            test::writeAll(QDir(folder).filePath(QStringLiteral("taken.mp3")), "other");
        model->rename(file, c.typed);
        if (c.expectedName.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(file));
            EXPECT_EQ(model->url(), file);
            EXPECT_TRUE(renames.isEmpty());
        } else {
            const QString target = QDir(folder).filePath(c.expectedName);
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{c.expectedName});
            EXPECT_EQ(model->url(), target);
            EXPECT_EQ(renames, (QList<QPair<QString, QString>>{{file, target}}));
        }
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(alerts.alerts.isEmpty());
        } else {
            ASSERT_EQ(alerts.alerts.size(), 1);
            EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Couldn't rename the file"));
            EXPECT_EQ(alerts.alerts[0].informativeText, c.alert);
            EXPECT_EQ(test::readAll(QDir(folder).filePath(QStringLiteral("taken.mp3"))), "other");
        }
    }
}

TEST_F(FileInfoModelEditingTest, RenameMovesTheLyricsAndWhatWasRemembered) {
    const QString file = test::copyAs(test::wavFile(20), QStringLiteral("a.wav"));
    const QString folder = QFileInfo(file).absolutePath();
    test::writeAll(QDir(folder).filePath(QStringLiteral("a.lrc")), "[00:01.00] la");
    model->load(file);
    waitForLoudness();
    model->player().seek(7);
    model->load(test::wavFile(2)); // leaves a remembered position and a cached loudness behind
    const Loudness measured = model->loudnessCache().value(file);

    model->rename(file, QStringLiteral("b"));
    const QString target = QDir(folder).filePath(QStringLiteral("b.wav"));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(test::readAll(QDir(folder).filePath(QStringLiteral("b.lrc"))), "[00:01.00] la");
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("a.lrc"))));
    EXPECT_EQ(model->loudnessCache().value(target), measured);
    EXPECT_EQ(model->positions().value(target), 7.0);
    // The shown file did not change.
    EXPECT_EQ(model->url(), test::wavFile(2));

    model->load(target);
    EXPECT_FALSE(model->measuringLoudness());
    EXPECT_EQ(model->player().currentTime(), 7.0);

    // A lyrics file already at the new name is left alone, and so is the old one.
    test::writeAll(QDir(folder).filePath(QStringLiteral("c.lrc")), "mine");
    test::writeAll(QDir(folder).filePath(QStringLiteral("b.lrc")), "[00:01.00] la");
    model->rename(target, QStringLiteral("c"));
    EXPECT_EQ(test::readAll(QDir(folder).filePath(QStringLiteral("c.lrc"))), "mine");
    EXPECT_EQ(test::readAll(QDir(folder).filePath(QStringLiteral("b.lrc"))), "[00:01.00] la");
    EXPECT_EQ(model->url(), QDir(folder).filePath(QStringLiteral("c.wav")));
}

TEST_F(FileInfoModelEditingTest, TheNameRowRenamesThroughTheEditCycle) {
    const QString file = loadedCopy(QStringLiteral("a.mp3"));
    model->beginTagEdit(QStringLiteral("file_name"), QStringLiteral("a"));
    model->setTagDraft(QStringLiteral(" Renamed \n"));
    model->commitTagEdit();
    EXPECT_EQ(model->url(), QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("Renamed.mp3")));
    EXPECT_FALSE(model->isWriting());
}

// A rename asked for while the file is being written waits for the write instead of moving the file
// under it.
TEST_F(FileInfoModelEditingTest, ARenameWaitsForTheFilesWrite) {
    const QString file = loadedCopy(QStringLiteral("a.mp3"));
    model->player().play();
    edit(QStringLiteral("title"), QStringLiteral("Before Renaming"));
    model->rename(file, QStringLiteral("b"));
    EXPECT_TRUE(QFileInfo::exists(file));
    waitForWrites();
    const QString target = QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("b.mp3"));
    ASSERT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(outsideTags(target).value(QStringLiteral("title")).toString(),
              QStringLiteral("Before Renaming"));
    EXPECT_EQ(model->url(), target);
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(FileInfoModelEditingTest, FillInTagsFromTheName) {
    struct Case {
        const char* name;
        bool hasTrackTag;
        QString expectedTrack;
    };
    const QString untagged = test::plainMP3();
    const QString withTrack = test::ffmpegGenerated(
        QStringLiteral("model-track-only.mp3"),
        test::toneInput(3) + QStringList{QStringLiteral("-metadata"), QStringLiteral("track=9"),
                                         QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
    for (const Case& c : {Case{"without a track tag", false, QStringLiteral("7")},
                          Case{"with a track tag", true, QStringLiteral("9")}}) {
        SCOPED_TRACE(c.name);
        const QString file = test::copyAs(c.hasTrackTag ? withTrack : untagged,
                                          QStringLiteral("07 - The Artist - The Title.mp3"));
        loadAndWait(file);
        const auto parsed = model->tagsFromFileName();
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->artist, QStringLiteral("The Artist"));
        EXPECT_EQ(parsed->title, QStringLiteral("The Title"));
        const int before = probesApplied;
        model->fillTagsFromFileName();
        waitForSave(before);
        const QJsonObject tags = outsideTags(file);
        EXPECT_EQ(tags.value(QStringLiteral("artist")).toString(), QStringLiteral("The Artist"));
        EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("The Title"));
        EXPECT_EQ(tags.value(QStringLiteral("track")).toString(), c.expectedTrack);
        // Once the file has the tags, there is nothing left to fill in.
        EXPECT_FALSE(model->tagsFromFileName());
    }
}

TEST_F(FileInfoModelEditingTest, NothingToFillInWhenTheFileHasATitleOrTheNameHasNoShape) {
    loadAndWait(test::copyAs(test::taggedMP3(), QStringLiteral("07 - The Artist - The Title.mp3")));
    EXPECT_FALSE(model->tagsFromFileName());
    loadAndWait(test::copyAs(test::plainMP3(), QStringLiteral("just a name.mp3")));
    EXPECT_FALSE(model->tagsFromFileName());
    const QByteArray before = test::readAll(*model->url());
    model->fillTagsFromFileName();
    EXPECT_FALSE(model->isWriting());
    EXPECT_EQ(test::readAll(*model->url()), before);
}

TEST_F(FileInfoModelEditingTest, SettingAndRemovingTheCover) {
    loadedCopy();
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const auto embeddable = EmbeddableImage::fromData(png);
    ASSERT_TRUE(embeddable);

    int calls = 0;
    std::optional<CoverArt> received;
    model->setCover(*embeddable, [&](const std::optional<CoverArt>& cover) {
        ++calls;
        received = cover;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->data, embeddable->data);
    EXPECT_FALSE(received->file);

    received = CoverArt{};
    model->setCover(std::nullopt, [&](const std::optional<CoverArt>& cover) {
        ++calls;
        received = cover;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_FALSE(received);
    EXPECT_FALSE(model->info()->cover);
}

TEST_F(FileInfoModelEditingTest, TheCoverCompletionIsNotCalledForAFileLeftBehind) {
    const QString first = loadedCopy();
    bool called = false;
    model->setCover(std::nullopt, [&](const std::optional<CoverArt>&) { called = true; });
    loadAndWait(test::copyAs(test::taggedMP3(), QStringLiteral("next.mp3")));
    waitForWrites();
    spinFor(100ms);
    EXPECT_FALSE(called);
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(first));

    // Without a writable file nothing is even attempted.
    model->unload();
    model->setCover(std::nullopt, [&](const std::optional<CoverArt>&) { called = true; });
    EXPECT_FALSE(model->isWriting());
}

} // namespace
} // namespace auralens
