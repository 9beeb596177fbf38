// The backup workflow around every write: where the backup goes, the modification date, clean-up.
#include "common/Media.h"
#include "common/ScratchMount.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include "platform/FileClone.h"
#include "support/Localizer.h"
#include "tagging/TagBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace auralens {
namespace {

// Encodes a path in the form the C interface of TagWriterSet takes. The returned array is a
// temporary that lives to the end of the full expression, so constData() on it stays valid for the
// whole call, but must not be stored.
QByteArray path8(const QString& path) {
    return QFile::encodeName(path);
}

// Counts hidden entries too, so a leftover whose name starts with a dot is not overlooked. A root
// folder that does not exist also lists nothing and therefore counts as empty.
bool replacementRootEmpty() {
    return QDir(FileClone::replacementRoot())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
        .isEmpty();
}

TEST(TagBackup, HiddenBackupSitsBesideTheFile) {
    EXPECT_EQ(TagBackup::hiddenBackupPath(QStringLiteral("/music/Song.mp3")),
              QStringLiteral("/music/.Song.mp3.auralens-backup"));
    // A name that already starts with a dot gets another one: ".hidden" becomes "..hidden" plus
    // the suffix, so the rule has no special case for hidden files.
    EXPECT_EQ(TagBackup::hiddenBackupPath(QStringLiteral("/music/a b/.hidden")),
              QStringLiteral("/music/a b/..hidden.auralens-backup"));
}

TEST(TagBackup, BackupGoesIntoAFreshReplacementFolderThatIsRemovedAfterwards) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    QStringList seen;
    // Two rounds with the same file, to show that the second backup gets a folder of its own
    // instead of the path of the first.
    for (int i = 0; i < 2; ++i) {
        const auto result = TagBackup::withBackup(file, false, [&](const QString& backup) {
            seen << backup;
            EXPECT_EQ(QFileInfo(backup).fileName(), QFileInfo(file).fileName());
            EXPECT_TRUE(backup.startsWith(FileClone::replacementRoot()));
            EXPECT_TRUE(QFileInfo(QFileInfo(backup).path()).isDir());
            // The body is handed a place, not a finished copy: the folder exists but the backup
            // file does not. Here TagWriterSet receives that path as its last argument.
            EXPECT_FALSE(QFileInfo::exists(backup));
            return TagWriterSet(path8(file).constData(), "TITLE", "In a folder", path8(backup).constData());
        });
        EXPECT_EQ(result, TagWriteOK);
    }
    // Must be an assertion that ends the test, since the next line indexes both entries.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_NE(QFileInfo(seen[0]).path(), QFileInfo(seen[1]).path());
    EXPECT_TRUE(replacementRootEmpty());
}

// The body puts a file at the backup path and leaves the music file alone. Whatever it returns,
// withBackup must pass that result through unchanged and leave no folder behind.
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

// The three cases separate the two conditions: asked and successful keeps the date, successful
// without asking does not, and asked but failed does not either.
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
        // Read back instead of comparing with `old`, because a file system may store times more
        // coarsely than they were given.
        const auto original = files->modificationDate(file);
        // Appending one byte makes the system set a new modification date. The QFile is destroyed
        // when the body returns, so the byte is flushed and the date has changed before withBackup
        // acts on the result.
        TagBackup::withBackup(file, c.keep, [&](const QString&) {
            QFile f(file);
            f.open(QIODevice::Append);
            f.write("x");
            return c.result;
        });
        // Compares two truth values, so one line covers both directions: the dates must be equal
        // where `dateKept` is true and must differ where it is false.
        EXPECT_EQ(files->modificationDate(file) == original, c.dateKept);
    }
}

// Same promise as above, but with TagWriterSet changing a FLAC file instead of a body that appends
// a byte, so the date has to outlast everything the writer does.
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

// A file on another volume than the cache folder gets the hidden backup beside it when it is written
// in place (here: it has a second hard link). A stale hidden backup whose story nothing tells (an
// interrupted write of an earlier version) is kept, reported, and does not stop the next write.
TEST(TagBackup, OtherVolumeUsesTheHiddenBackupAndKeepsAStaleOne) {
    // A tmpfs is a file system of its own, which puts the file on another volume than the cache
    // folder. Mounting one needs root, so the test is skipped elsewhere.
    auto volume = test::ScratchMount::tmpfs(8192);
    if (!volume.available()) GTEST_SKIP() << "needs root for a tmpfs";
    const QString file = volume.filePath(QStringLiteral("Song.mp3"));
    ASSERT_TRUE(QFile::copy(test::corpusFile(QStringLiteral("eyed3-v23.mp3")), file));
    // The second name shares the inode with the first. Swapping in a new file under one name would
    // leave the other with the old content, which is why such a file has to be written in place.
    ASSERT_TRUE(test::run(QStringLiteral("ln"), {file, volume.filePath(QStringLiteral("Twin.mp3"))}).ok());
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

    // Occupies the hidden path by hand, with no journal beside it, so nothing tells which write it
    // came from.
    test::writeAll(used, "the only intact copy");
    QList<TagBackup::Leftover> found;
    // With the hidden path taken, the in-place write reports TagWriteFailed, and the file in the
    // way is listed in `found` with the action `kept`.
    EXPECT_EQ(TagBackup::withBackup(
                  file, false,
                  [&](const QString& backup) {
                      return TagWriterSet(path8(file).constData(), "TITLE", "Again",
                                          path8(backup).constData());
                  },
                  &found),
              TagWriteFailed);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].action, TagBackup::Leftover::Action::kept);
    EXPECT_EQ(found[0].copy, used);
    // The text shown for a kept copy has to name its path, otherwise the user could not find it.
    EXPECT_TRUE(TagBackup::describe(found[0], Localizer::english()).contains(used));
    EXPECT_EQ(test::readAll(used), QByteArray("the only intact copy"));

    // Without the second link the file is replaced by a verified copy: the kept backup is not needed.
    QFile::remove(volume.filePath(QStringLiteral("Twin.mp3")));
    // The hidden path is still occupied, yet this write succeeds: with one link left it does not
    // depend on that path. The list of leftovers is an optional argument and is omitted here.
    EXPECT_EQ(TagBackup::withBackup(file, false,
                                    [&](const QString& backup) {
                                        return TagWriterSet(path8(file).constData(), "TITLE", "Replaced",
                                                            path8(backup).constData());
                                    }),
              TagWriteOK);
    EXPECT_EQ(test::readAll(used), QByteArray("the only intact copy"));
    // Both writes left the stale copy alone, so the test has to delete it itself.
    QFile::remove(used);
}

// Journals say what became of an interrupted in-place write; the cache's work folders are recovered
// at start, each by the story its journal tells.
TEST(TagBackup, LeftoversAreRecoveredByTheirJournals) {
    const auto files = FileClone::current();
    // `journal` is the suffix appended to the backup's path, and an empty one means no journal is
    // written. `fileIsOriginal` turns on the comparison with the original bytes; false means that
    // the content is not checked, not that it must differ.
    struct Case {
        const char* name;
        const char* journal; // "", ".preparing", ".saving", ".done"
        bool damageFile;
        TagBackup::Leftover::Action action;
        bool fileIsOriginal;
    };
    // Only ".saving" puts the backup back, because the file may be half written. Under
    // ".preparing" the file is still untouched, and under ".done" the new file counts as good, so
    // in both the copy is removed. The ".done" case damages the file as well, to show that the
    // journal decides and not the file's state.
    const std::vector<Case> cases = {
        {"interrupted during the save", ".saving", true, TagBackup::Leftover::Action::restored, true},
        {"interrupted while backing up", ".preparing", false, TagBackup::Leftover::Action::removed, true},
        {"verified but not cleaned up", ".done", true, TagBackup::Leftover::Action::removed, false},
        {"no journal: the file it belongs to is unknown", "", true, TagBackup::Leftover::Action::kept, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("metaflac.flac")));
        const QString target = QFileInfo(file).canonicalFilePath();
        const QByteArray original = test::readAll(file);
        // From here the test builds by hand what an interrupted write leaves: a work folder, a
        // copy of the file under its own name, and perhaps a journal beside the copy.
        const auto folder = files->itemReplacementDirectory(file);
        ASSERT_TRUE(folder);
        const QString backup = QDir(*folder).filePath(QFileInfo(file).fileName());
        const auto outcome = files->clone(file, backup);
        ASSERT_TRUE(outcome == FileClone::Outcome::copied || outcome == FileClone::Outcome::cloned);
        if (*c.journal) {
            // The journal has three lines: the resolved path, the device number and the inode
            // number. The status is taken before the damage, but shortening a file in place keeps
            // its inode, so the entry still matches afterwards.
            const auto status = files->status(file);
            test::writeAll(backup + QString::fromLatin1(c.journal),
                           QFile::encodeName(target) + '\n' + QByteArray::number(status->device) + '\n' +
                               QByteArray::number(status->inode) + '\n');
        }
        if (c.damageFile) {
            QFile damaged(file);
            // ReadWrite opens without truncating, so the size is still known on the next line and
            // half the content stays, as after a write that stopped midway.
            ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
            damaged.resize(damaged.size() / 2);
        }
        // Takes no path and looks through all work folders, so each case must end with the root
        // empty or the next one would find more than its single leftover.
        const QList<TagBackup::Leftover> found = TagBackup::recoverLeftovers();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].action, c.action);
        EXPECT_EQ(found[0].copy, backup);
        if (c.fileIsOriginal) {
            EXPECT_EQ(test::readAll(file), original);
        }
        if (c.action == TagBackup::Leftover::Action::kept) {
            EXPECT_EQ(test::readAll(backup), original);
            // Without a journal the copy cannot be assigned to a file, so `file` stays empty while
            // `copy` still says where it lies.
            EXPECT_TRUE(found[0].file.isEmpty());
            // A kept copy survives recovery by design, so the test clears the folder before the
            // check below and the next case.
            QDir(*folder).removeRecursively();
        }
        EXPECT_TRUE(replacementRootEmpty())
            << QDir(FileClone::replacementRoot()).entryList().join(u' ').toStdString();
    }
}

// A work folder in use by a running writer is left alone; an abandoned empty one goes.
TEST(TagBackup, StartUpLeavesFoldersInUseAndRemovesAbandonedOnes) {
    const auto files = FileClone::current();
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    // Two requests for the same file give two separate folders, so one can be locked while the
    // other is left without an owner.
    const auto inUse = files->itemReplacementDirectory(file);
    const auto abandoned = files->itemReplacementDirectory(file);
    ASSERT_TRUE(inUse && abandoned);
    // A wait of zero is enough because nothing else holds the new folder. The lock is what marks
    // it as in use.
    const auto held = files->lock(*inUse, std::chrono::milliseconds(0));
    ASSERT_EQ(held.outcome, FileClone::LockOutcome::locked);
    // The list stays empty although a folder is removed: an empty folder holds no copy, so there
    // is nothing to report.
    EXPECT_TRUE(TagBackup::recoverLeftovers().isEmpty());
    EXPECT_TRUE(QFileInfo(*inUse).isDir());
    EXPECT_FALSE(QFileInfo::exists(*abandoned));
    QDir(*inUse).removeRecursively();
}

} // namespace
} // namespace auralens
