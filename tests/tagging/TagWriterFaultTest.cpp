// Writes that must not happen or must be undone: read-only and immutable files, files TagLib has
// no class for, a backup path already taken, a full file system, a save that damages the file.
#include "SmallVolume.h"
#include "common/Media.h"
#include "common/ScratchMount.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include "platform/FileClone.h"
#include "tagging/TagBackup.h"
#include "tagging/TagWriter.h"
#include "tagging/TagWriterTesting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace auralens {
namespace {

QByteArray path8(const QString& path) {
    return QFile::encodeName(path);
}

TagWriteResult setTitle(const QString& file, const QString& backup, const char* title = "New title") {
    return TagWriterSet(path8(file).constData(), "TITLE", title,
                        backup.isEmpty() ? nullptr : path8(backup).constData());
}

TagWriteResult setCover(const QString& file, const QByteArray& image, const QString& backup) {
    return TagWriterSetCover(path8(file).constData(), image.constData(), size_t(image.size()), "image/jpeg",
                             backup.isEmpty() ? nullptr : path8(backup).constData());
}

QString backupBeside(const QString& file) {
    return file + QStringLiteral(".backup");
}

bool replacementRootEmpty() {
    return QDir(FileClone::replacementRoot())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
        .isEmpty();
}

// A JPEG-looking blob: the writer embeds bytes as they are.
QByteArray bigImage(qsizetype size) {
    QByteArray data("\xFF\xD8\xFF\xE0", 4);
    data.reserve(size);
    quint32 x = 12345;
    while (data.size() < size) {
        x = x * 1664525u + 1013904223u;
        data.append(char(x >> 24));
    }
    return data;
}

TEST(TagWriterFault, UnsupportedFilesAreNotOpenedAndNothingIsMade) {
    const QString text = QDir(test::scratchDirectory()).filePath(QStringLiteral("notes.txt"));
    test::writeAll(text, "just text\n");
    const QString matroska = test::ffmpegGenerated(
        QStringLiteral("tone.mka"),
        test::toneInput(0.5) + QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")});
    const QString missing = QDir(test::scratchDirectory()).filePath(QStringLiteral("missing.mp3"));
    for (const QString& original : {text, matroska}) {
        SCOPED_TRACE(original.toStdString());
        const QString file = test::copyToScratch(original);
        const QByteArray before = test::readAll(file);
        EXPECT_EQ(setTitle(file, backupBeside(file)), TagWriteCannotOpen);
        EXPECT_EQ(setCover(file, "\xFF\xD8\xFF", backupBeside(file)), TagWriteCannotOpen);
        EXPECT_FALSE(TagWriterCanWrite(path8(file).constData()));
        EXPECT_EQ(test::readAll(file), before);
        EXPECT_FALSE(QFileInfo::exists(backupBeside(file)));
    }
    EXPECT_EQ(setTitle(missing, QString()), TagWriteCannotOpen);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The backup serves in-place writes (a file with a second hard link); a path already taken there
// fails and leaves both files alone. A file replaced by a verified copy needs no backup at all.
TEST(TagWriterFault, AnExistingBackupPathFailsAndLeavesBothFilesAlone) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("mutagen-v24.mp3")));
    ASSERT_TRUE(test::run(QStringLiteral("ln"), {file, file + QStringLiteral(".twin")}).ok());
    const QByteArray before = test::readAll(file);
    const QString backup = backupBeside(file);
    test::writeAll(backup, "an earlier backup");
    EXPECT_EQ(setTitle(file, backup), TagWriteFailed);
    EXPECT_EQ(setCover(file, test::readAll(test::corpusFile(QStringLiteral("new.jpg"))), backup),
              TagWriteFailed);
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_EQ(test::readAll(backup), QByteArray("an earlier backup"));

    QFile::remove(file + QStringLiteral(".twin"));
    EXPECT_EQ(setTitle(file, backup), TagWriteOK);
    EXPECT_EQ(test::readAll(backup), QByteArray("an earlier backup"));
}

TEST(TagWriterFault, ImmutableFileIsReadOnlyAndNoBackupIsMade) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("eyed3-v23.mp3")));
    const QByteArray before = test::readAll(file);
    test::ImmutableFile immutable(file);
    if (!immutable.available()) GTEST_SKIP() << "needs root and chattr";
    EXPECT_FALSE(TagWriterCanWrite(path8(file).constData()));
    EXPECT_EQ(setTitle(file, backupBeside(file)), TagWriteReadOnly);
    EXPECT_EQ(
        TagBackup::withBackup(file, true, [&](const QString& backup) { return setTitle(file, backup); }),
        TagWriteReadOnly);
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_FALSE(QFileInfo::exists(backupBeside(file)));
    EXPECT_TRUE(replacementRootEmpty());
}

TEST(TagWriterFault, FileOnReadOnlyMountIsReadOnly) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("metaflac.flac")));
    const QByteArray before = test::readAll(file);
    auto view = test::ScratchMount::readOnlyView(QFileInfo(file).path());
    if (!view.available()) GTEST_SKIP() << "needs root for a bind mount";
    const QString seen = view.filePath(QFileInfo(file).fileName());
    EXPECT_FALSE(TagWriterCanWrite(path8(seen).constData()));
    EXPECT_EQ(setTitle(seen, QString()), TagWriteReadOnly);
    EXPECT_EQ(TagBackup::withBackup(seen, false,
                                    [&](const QString& backup) {
                                        return TagWriterSetCover(path8(seen).constData(), nullptr, 0, "",
                                                                 path8(backup).constData());
                                    }),
              TagWriteReadOnly);
    EXPECT_EQ(test::readAll(file), before);
}

// TagLib ignores failed writes: on a full disk its save reports success on a file cut short.
TEST(TagWriterFault, FullFileSystemNeverEndsWithAShortenedFile) {
    auto volume = test::ScratchMount::tmpfs(4096);
    if (!volume.available()) GTEST_SKIP() << "needs root for a tmpfs";
    // About 3 MB of MP3 on a 4 MB file system, then a 2 MB cover.
    const QString file = test::songOn(volume);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray before = test::readAll(file);
    ASSERT_GT(before.size(), 2'900'000);
    const QByteArray cover = bigImage(2'000'000);

    // Through the application's workflow: the new version beside the file does not fit.
    EXPECT_EQ(TagBackup::withBackup(file, false,
                                    [&](const QString& backup) { return setCover(file, cover, backup); }),
              TagWriteFailed);
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_EQ(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("song.mp3")});

    // Without a backup path the same.
    EXPECT_EQ(setCover(file, cover, QString()), TagWriteFailed);
    EXPECT_EQ(test::readAll(file), before);
}

// Room for a copy of the file but not for a large cover in it: the free-space check refuses before
// TagLib can cut the copy short; a small change fits and succeeds.
TEST(TagWriterFault, FreeSpaceIsCheckedOnTheCopy) {
    auto volume = test::ScratchMount::tmpfs(7168);
    if (!volume.available()) GTEST_SKIP() << "needs root for a tmpfs";
    const QString made = test::threeMegabyteMP3();
    const QString file = test::songOn(volume);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray before = test::readAll(file);
    EXPECT_EQ(setCover(file, bigImage(2'000'000), QString()), TagWriteFailed);
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_EQ(setTitle(file, QString()), TagWriteOK);
    EXPECT_EQ(test::outsideDump({file}).value(file).toObject().value(QStringLiteral("audio")),
              test::outsideDump({made}).value(made).toObject().value(QStringLiteral("audio")));
    EXPECT_EQ(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("song.mp3")});
}

class TagWriterDamage : public ::testing::Test {
protected:
    void TearDown() override { TagWriterTesting::setAfterSaveHook({}); }
};

// The saved file is damaged after TagLib reported success, as a failing disk or a faulty rewrite
// would: the check after saving must notice it and put the backup back.
TEST_F(TagWriterDamage, DamagedSaveIsUndoneFromTheBackup) {
    struct Case {
        const char* name;
        const char* fixture;
        std::function<void(const QString&)> damage;
    };
    const std::vector<Case> cases = {
        {"cut short", "mutagen-v24.mp3", [](const QString& p) { QFile(p).resize(QFileInfo(p).size() / 2); }},
        {"audio byte changed", "metaflac.flac",
         [](const QString& p) {
             QByteArray d = test::readAll(p);
             d[d.size() - 100] = char(d[d.size() - 100] ^ 0x55);
             test::writeAll(p, d);
         }},
        {"audio bytes changed in an MP4", "aac.m4a",
         [](const QString& p) {
             QByteArray d = test::readAll(p);
             const qsizetype mdat = d.indexOf("mdat");
             for (qsizetype i = mdat + 200; i < mdat + 232 && i < d.size(); ++i)
                 d[i] = char(d[i] ^ 0xFF);
             test::writeAll(p, d);
         }},
        {"tags gone", "three-tags.mp3",
         [](const QString& p) {
             QByteArray d = test::readAll(p);
             d.replace(0, 3, "XXX");
             test::writeAll(p, d);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = test::copyToScratch(test::corpusFile(QString::fromLatin1(c.fixture)));
        const QByteArray before = test::readAll(file);
        TagWriterTesting::setAfterSaveHook(c.damage);
        EXPECT_EQ(setTitle(file, backupBeside(file)), TagWriteWouldLoseData);
        EXPECT_EQ(test::readAll(file), before);
        EXPECT_FALSE(QFileInfo::exists(backupBeside(file)));

        // The damage was done to the new version, which never replaced the file: no backup needed.
        EXPECT_EQ(setTitle(file, QString()), TagWriteWouldLoseData);
        EXPECT_EQ(test::readAll(file), before);

        // In place (a second hard link) without a backup nothing can be put back, but the damage is
        // still reported.
        ASSERT_TRUE(test::run(QStringLiteral("ln"), {file, file + QStringLiteral(".twin")}).ok());
        EXPECT_EQ(setTitle(file, backupBeside(file)), TagWriteWouldLoseData);
        EXPECT_EQ(test::readAll(file), before);
        EXPECT_FALSE(QFileInfo::exists(backupBeside(file)));
        EXPECT_EQ(setTitle(file, QString()), TagWriteWouldLoseData);
        EXPECT_NE(test::readAll(file), before);
    }
}

TEST(TagWriterRepeat, SavingTwiceGivesIdenticalBytes) {
    for (const char* fixture :
         {"eyed3-v23.mp3", "mutagen-v24.mp3", "metaflac.flac", "vorbiscomment.ogg", "aac.m4a",
          "attributes.wma", "info-id3.wav", "id3.aiff", "ape.wv", "id3.tta"}) {
        SCOPED_TRACE(fixture);
        const QString file = test::copyToScratch(test::corpusFile(QString::fromLatin1(fixture)));
        ASSERT_EQ(setTitle(file, backupBeside(file), "Twice"), TagWriteOK);
        const QByteArray first = test::readAll(file);
        ASSERT_EQ(setTitle(file, backupBeside(file), "Twice"), TagWriteOK);
        EXPECT_EQ(test::readAll(file), first);
        const QByteArray cover = test::readAll(test::corpusFile(QStringLiteral("new.jpg")));
        ASSERT_EQ(setCover(file, cover, backupBeside(file)), TagWriteOK);
        const QByteArray withCover = test::readAll(file);
        ASSERT_EQ(setCover(file, cover, backupBeside(file)), TagWriteOK);
        EXPECT_EQ(test::readAll(file), withCover);
    }
}

} // namespace
} // namespace auralens
