// The backup workflow around every write: where the backup goes, the modification date, clean-up.
#include "common/Media.h"
#include "common/ScratchMount.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include "platform/FileClone.h"
#include "tagging/TagBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace auralens {
namespace {

QByteArray path8(const QString& path) {
    return QFile::encodeName(path);
}

bool replacementRootEmpty() {
    return QDir(FileClone::replacementRoot())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
        .isEmpty();
}

TEST(TagBackup, HiddenBackupSitsBesideTheFile) {
    EXPECT_EQ(TagBackup::hiddenBackupPath(QStringLiteral("/music/Song.mp3")),
              QStringLiteral("/music/.Song.mp3.auralens-backup"));
    EXPECT_EQ(TagBackup::hiddenBackupPath(QStringLiteral("/music/a b/.hidden")),
              QStringLiteral("/music/a b/..hidden.auralens-backup"));
}

TEST(TagBackup, BackupGoesIntoAFreshReplacementFolderThatIsRemovedAfterwards) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        const auto result = TagBackup::withBackup(file, false, [&](const QString& backup) {
            seen << backup;
            EXPECT_EQ(QFileInfo(backup).fileName(), QFileInfo(file).fileName());
            EXPECT_TRUE(backup.startsWith(FileClone::replacementRoot()));
            EXPECT_TRUE(QFileInfo(QFileInfo(backup).path()).isDir());
            EXPECT_FALSE(QFileInfo::exists(backup));
            return TagWriterSet(path8(file).constData(), "TITLE", "In a folder", path8(backup).constData());
        });
        EXPECT_EQ(result, TagWriteOK);
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_NE(QFileInfo(seen[0]).path(), QFileInfo(seen[1]).path());
    EXPECT_TRUE(replacementRootEmpty());
}

TEST(TagBackup, LeftoversOfTheBodyAreRemoved) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    for (const TagWriteResult result : {TagWriteOK, TagWriteFailed, TagWriteWouldLoseData}) {
        EXPECT_EQ(TagBackup::withBackup(file, false,
                                        [&](const QString& backup) {
                                            test::writeAll(backup, "left behind");
                                            return result;
                                        }),
                  result);
        EXPECT_TRUE(replacementRootEmpty());
    }
}

TEST(TagBackup, ModificationDateIsKeptOnlyWhenAskedAndOnlyAfterSuccess) {
    struct Case {
        bool keep;
        TagWriteResult result;
        bool dateKept;
    };
    for (const Case& c :
         {Case{true, TagWriteOK, true}, Case{false, TagWriteOK, false}, Case{true, TagWriteFailed, false}}) {
        SCOPED_TRACE(std::to_string(c.keep) + " " + std::to_string(c.result));
        const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("mutagen-v24.mp3")));
        const auto files = FileClone::current();
        const FileClone::Timestamp old{1'000'000'000, 123'456'789};
        ASSERT_TRUE(files->setModificationDate(file, old));
        const auto original = files->modificationDate(file);
        TagBackup::withBackup(file, c.keep, [&](const QString&) {
            QFile f(file);
            f.open(QIODevice::Append);
            f.write("x");
            return c.result;
        });
        EXPECT_EQ(files->modificationDate(file) == original, c.dateKept);
    }
}

TEST(TagBackup, ModificationDateSurvivesARealWrite) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("metaflac.flac")));
    const auto files = FileClone::current();
    ASSERT_TRUE(files->setModificationDate(file, {1'500'000'000, 0}));
    const auto before = files->modificationDate(file);
    EXPECT_EQ(TagBackup::withBackup(file, true,
                                    [&](const QString& backup) {
                                        return TagWriterSet(path8(file).constData(), "GENRE", "Ambient",
                                                            path8(backup).constData());
                                    }),
              TagWriteOK);
    EXPECT_EQ(files->modificationDate(file), before);
}

// A file on another volume than the cache folder gets the hidden backup beside it; a stale one
// there (an interrupted earlier write) makes the write fail and is kept, as it may be the only
// intact copy.
TEST(TagBackup, OtherVolumeUsesTheHiddenBackupAndKeepsAStaleOne) {
    auto volume = test::ScratchMount::tmpfs(8192);
    if (!volume.available()) GTEST_SKIP() << "needs root for a tmpfs";
    const QString file = volume.filePath(QStringLiteral("Song.mp3"));
    ASSERT_TRUE(QFile::copy(test::corpusFile(QStringLiteral("eyed3-v23.mp3")), file));
    QString used;
    EXPECT_EQ(TagBackup::withBackup(file, false,
                                    [&](const QString& backup) {
                                        used = backup;
                                        return TagWriterSet(path8(file).constData(), "TITLE", "Hidden",
                                                            path8(backup).constData());
                                    }),
              TagWriteOK);
    EXPECT_EQ(used, volume.filePath(QStringLiteral(".Song.mp3.auralens-backup")));
    EXPECT_FALSE(QFileInfo::exists(used));

    const QByteArray before = test::readAll(file);
    test::writeAll(used, "the only intact copy");
    EXPECT_EQ(TagBackup::withBackup(file, false,
                                    [&](const QString& backup) {
                                        return TagWriterSet(path8(file).constData(), "TITLE", "Again",
                                                            path8(backup).constData());
                                    }),
              TagWriteFailed);
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_EQ(test::readAll(used), QByteArray("the only intact copy"));
    QFile::remove(used);
}

} // namespace
} // namespace auralens
