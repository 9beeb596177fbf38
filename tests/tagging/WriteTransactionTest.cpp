// The write as a transaction: a verified copy replaces the file, links and metadata stay, a kill at
// any moment leaves the old or the new file, concurrent writers both win, leftovers are recovered.
#include "SmallVolume.h"
#include "common/Media.h"
#include "common/ScratchMount.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include "platform/FileClone.h"
#include "tagging/TagBackup.h"
#include "tagging/TagWriter.h"
#include "tagging/TagWriterTesting.h"
#include "tagging/WriteTransaction.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace auralens {
namespace {

using namespace std::chrono_literals;

QByteArray path8(const QString& path) {
    return QFile::encodeName(path);
}

QString fresh(const QString& fixture) {
    return test::copyToScratch(test::corpusFile(fixture));
}

// Everything in a folder that a write may leave: working copies, hidden backups, journals.
QStringList leftoversIn(const QString& folder) {
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (WriteTransaction::isWorkingCopyName(name) || name.contains(QStringLiteral(".auralens-backup")))
            found.append(name);
    return found;
}

QStringList workFolders() {
    return QDir(FileClone::replacementRoot())
        .entryList({QStringLiteral("write-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString statText(const QString& format, const QString& path) {
    return QString::fromUtf8(test::checkedRun(QStringLiteral("stat"), {QStringLiteral("-c"), format, path}))
        .trimmed();
}

// The values of one tag as python3-mutagen reads them, joined by "/" ("" when absent,
// "<unreadable>" when mutagen cannot parse the file). Keys: title, artist, album, comment.
QString outsideTag(const QString& file, const QString& key) {
    static const QString script = QStringLiteral(
        "import sys, mutagen, mutagen.id3\n"
        "try:\n"
        "    f = mutagen.File(sys.argv[1])\n"
        "except Exception:\n"
        "    f = None\n"
        "if f is None:\n"
        "    print('<unreadable>'); sys.exit()\n"
        "key = sys.argv[2]\n"
        "if isinstance(f.tags, mutagen.id3.ID3):\n"
        "    frame = {'title': 'TIT2', 'artist': 'TPE1', 'album': 'TALB', 'comment': 'COMM'}[key]\n"
        "    values = [str(t) for fr in f.tags.getall(frame) for t in fr.text]\n"
        "else:\n"
        "    values = list(f.tags.get(key, [])) if f.tags else []\n"
        "print('/'.join(values))\n");
    const auto result =
        test::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file, key});
    return QString::fromUtf8(result.standardOutput).chopped(1);
}

// MD5 of the audio packets, demuxed by FFmpeg (not decoded): equal only when no audio byte moved.
QByteArray audioDigest(const QString& file) {
    const auto result =
        test::run(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                   QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-c"),
                   QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
    return result.ok() ? result.standardOutput.trimmed() : QByteArray("damaged");
}

test::ProcessResult helper(const QString& stage, const QString& file, const QString& key,
                           const QString& value) {
    return test::run(QStringLiteral(AURALENS_WRITE_HELPER), {stage, file, key, value});
}

TEST(WriteTransaction, WorkingCopyNamesAreRecognisedAndFitTheFileSystem) {
    const QString name =
        WriteTransaction::workingCopyName(QStringLiteral("Song.mp3"), QStringLiteral("Ab12Cd"));
    EXPECT_EQ(name, QStringLiteral(".Song.mp3.Ab12Cd.auralens-new.mp3"));
    EXPECT_TRUE(WriteTransaction::isWorkingCopyName(name));
    EXPECT_EQ(WriteTransaction::workingCopyOwner(name), QStringLiteral("Song.mp3"));
    const QString longName = QString(120, QChar(0x00E9)) + QStringLiteral(".flac"); // 245 bytes
    const QString shortened = WriteTransaction::workingCopyName(longName, QStringLiteral("Zz99Yy"));
    EXPECT_LE(path8(shortened).size(), 255);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".Zz99Yy.auralens-new.flac")));
    EXPECT_TRUE(WriteTransaction::isWorkingCopyName(shortened));
    for (const char* other :
         {"Song.mp3", ".Song.mp3.auralens-backup", ".x.Ab12C.auralens-new.mp3", "Song.auralens-new.mp3"})
        EXPECT_FALSE(WriteTransaction::isWorkingCopyName(QString::fromUtf8(other))) << other;
}

// A write creates its working copy a moment before it locks it. A write of another file in the same
// folder that sweeps leftovers in that moment must leave the copy alone while its file's write runs
// (it holds the file's lock); once no write holds the file, the copy is a leftover and goes.
TEST(WriteTransaction, ASweepLeavesTheNotYetLockedCopyOfAFileBeingWritten) {
    const QString file = fresh(QStringLiteral("eyed3-v23.mp3"));
    const QDir folder = QFileInfo(file).dir();
    const QString other = folder.filePath(QStringLiteral("other.mp3"));
    QFile::remove(other);
    ASSERT_TRUE(QFile::copy(file, other));
    const QString copy = folder.filePath(
        WriteTransaction::workingCopyName(QFileInfo(file).fileName(), QStringLiteral("Ab12Cd")));
    ASSERT_TRUE(QFile::copy(file, copy));

    auto write = [&](const char* value) {
        return TagBackup::withBackup(other, false, [&](const QString& backup) {
            return TagWriterSet(path8(other).constData(), "TITLE", value, path8(backup).constData());
        });
    };
    {
        auto running = WriteTransaction::lockTarget(file, std::chrono::milliseconds(0));
        ASSERT_TRUE(std::holds_alternative<WriteTransaction::TargetLock>(running));
        ASSERT_EQ(write("While the other write runs"), TagWriteOK);
        EXPECT_TRUE(QFileInfo::exists(copy)) << "the running write's copy was swept away";
    }
    ASSERT_EQ(write("After it ended"), TagWriteOK);
    EXPECT_FALSE(QFileInfo::exists(copy)) << "a leftover copy stayed";
    QFile::remove(other);
}

// The new version is a new inode that carries everything of the old one but the content.
TEST(WriteTransaction, ReplacementKeepsOwnerModeExtendedAttributesAndACL) {
    if (!test::runningAsRoot()) GTEST_SKIP() << "needs root to give the file another owner";
    const QString file = fresh(QStringLiteral("eyed3-v23.mp3"));
    test::checkedRun(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), file});
    test::checkedRun(QStringLiteral("chmod"), {QStringLiteral("0664"), file});
    test::checkedRun(QStringLiteral("setfattr"), {QStringLiteral("-n"), QStringLiteral("user.origin"),
                                                  QStringLiteral("-v"), QStringLiteral("ripped"), file});
    test::checkedRun(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:daemon:rw"), file});
    const QString metadata = QStringLiteral("%U:%G %a");
    const QString before = statText(metadata, file);
    const QString inode = statText(QStringLiteral("%i"), file);
    const QByteArray acl = test::checkedRun(QStringLiteral("getfacl"), {QStringLiteral("-c"), file});

    ASSERT_EQ(TagWriterSet(path8(file).constData(), "TITLE", "Replaced", nullptr), TagWriteOK);
    EXPECT_NE(statText(QStringLiteral("%i"), file), inode) << "written in place";
    EXPECT_EQ(statText(metadata, file), before);
    EXPECT_EQ(
        test::checkedRun(QStringLiteral("getfattr"), {QStringLiteral("--only-values"), QStringLiteral("-n"),
                                                      QStringLiteral("user.origin"), file}),
        QByteArray("ripped"));
    EXPECT_EQ(test::checkedRun(QStringLiteral("getfacl"), {QStringLiteral("-c"), file}), acl);
    EXPECT_EQ(outsideTag(file, QStringLiteral("title")), QStringLiteral("Replaced"));
    EXPECT_TRUE(leftoversIn(QFileInfo(file).path()).isEmpty());
}

// Where a new inode would change what the file is, it is written in place: several hard links, or a
// folder where nothing can be created.
TEST(WriteTransaction, HardLinksAndClosedFoldersAreWrittenInPlace) {
    const QString file = fresh(QStringLiteral("metaflac.flac"));
    const QString twin = QDir(QFileInfo(file).path()).filePath(QStringLiteral("twin.flac"));
    test::checkedRun(QStringLiteral("ln"), {file, twin});
    const QString inode = statText(QStringLiteral("%i"), file);
    ASSERT_EQ(TagBackup::withBackup(file, false,
                                    [&](const QString& backup) {
                                        return TagWriterSet(path8(file).constData(), "ALBUM", "Linked",
                                                            path8(backup).constData());
                                    }),
              TagWriteOK);
    EXPECT_EQ(statText(QStringLiteral("%i"), file), inode);
    EXPECT_EQ(statText(QStringLiteral("%h"), file), QStringLiteral("2"));
    EXPECT_EQ(outsideTag(twin, QStringLiteral("album")), QStringLiteral("Linked"));
    EXPECT_TRUE(leftoversIn(QFileInfo(file).path()).isEmpty());
    EXPECT_TRUE(workFolders().isEmpty());

    const QString closed = fresh(QStringLiteral("vorbiscomment.ogg"));
    test::ImmutableFile folder(QFileInfo(closed).path());
    if (!folder.available()) GTEST_SKIP() << "needs root and chattr for a closed folder";
    const QString closedInode = statText(QStringLiteral("%i"), closed);
    ASSERT_EQ(TagBackup::withBackup(closed, false,
                                    [&](const QString& backup) {
                                        return TagWriterSet(path8(closed).constData(), "ALBUM", "Closed",
                                                            path8(backup).constData());
                                    }),
              TagWriteOK);
    EXPECT_EQ(statText(QStringLiteral("%i"), closed), closedInode);
    EXPECT_EQ(outsideTag(closed, QStringLiteral("album")), QStringLiteral("Closed"));
    EXPECT_TRUE(workFolders().isEmpty());
}

// Through a link the file it points to is written; the link stays a link, nothing is left in
// either folder.
TEST(WriteTransaction, SymlinkStaysALinkAndTheTargetIsWritten) {
    const QString file = fresh(QStringLiteral("mutagen-v24.mp3"));
    const QString links = QDir(test::scratchDirectory()).filePath(QStringLiteral("links"));
    QDir().mkpath(links);
    const QString link = QDir(links).filePath(QStringLiteral("link.mp3"));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_EQ(TagBackup::withBackup(link, false,
                                    [&](const QString& backup) {
                                        return TagWriterSet(path8(link).constData(), "ARTIST", "Through",
                                                            path8(backup).constData());
                                    }),
              TagWriteOK);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), file);
    EXPECT_EQ(outsideTag(file, QStringLiteral("artist")), QStringLiteral("Through"));
    EXPECT_TRUE(leftoversIn(links).isEmpty());
    EXPECT_TRUE(leftoversIn(QFileInfo(file).path()).isEmpty());
}

// A cover through a link to a file on a full file system: refused, the file it points to byte for
// byte as before, the link still a link.
TEST(WriteTransaction, SymlinkToAFullFileSystemLeavesBothAlone) {
    auto volume = test::ScratchMount::tmpfs(4096);
    if (!volume.available()) GTEST_SKIP() << "needs root for a tmpfs";
    const QString file = test::songOn(volume);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray before = test::readAll(file);
    const QString links = QDir(test::scratchDirectory()).filePath(QStringLiteral("full-links"));
    QDir().mkpath(links);
    const QString link = QDir(links).filePath(QStringLiteral("link.mp3"));
    ASSERT_TRUE(QFile::link(file, link));
    const auto result =
        test::run(QStringLiteral(AURALENS_CLI),
                  {QStringLiteral("cover"), link, test::corpusFile(QStringLiteral("front.jpg"))});
    EXPECT_EQ(result.exitCode, int(TagWriteFailed)) << result.standardError.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), file);
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_TRUE(leftoversIn(volume.path()).isEmpty());
    EXPECT_TRUE(leftoversIn(links).isEmpty());
}

TEST(WriteTransaction, ABusyFileIsReportedAfterTheWait) {
    const QString file = fresh(QStringLiteral("eyed3-v23.mp3"));
    const QByteArray before = test::readAll(file);
    const auto held = FileClone::current()->lock(file, 0ms);
    ASSERT_EQ(held.outcome, FileClone::LockOutcome::locked);
    TagWriterTesting::setLockWait(300ms);
    EXPECT_EQ(TagWriterSet(path8(file).constData(), "TITLE", "Waiting", nullptr), TagWriteBusy);
    TagWriterTesting::setLockWait(std::nullopt);
    EXPECT_EQ(test::readAll(file), before);
}

// Two processes write different keys to one file at the same moment: the second waits for the
// first and changes the new version, so both values are there every time.
TEST(WriteTransaction, ConcurrentWritersBothWin) {
    const QString file = fresh(QStringLiteral("three-tags.mp3"));
    int rounds = 0;
    int bothPresent = 0;
    for (int round = 0; round < 20; ++round) {
        const QString artist = QStringLiteral("Artist %1").arg(round);
        const QString album = QStringLiteral("Album %1").arg(round);
        QProcess first;
        QProcess second;
        first.start(QStringLiteral(AURALENS_CLI),
                    {QStringLiteral("set"), file, QStringLiteral("ARTIST"), artist});
        second.start(QStringLiteral(AURALENS_CLI),
                     {QStringLiteral("set"), file, QStringLiteral("ALBUM"), album});
        ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
        EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ++rounds;
        if (outsideTag(file, QStringLiteral("artist")) == artist &&
            outsideTag(file, QStringLiteral("album")) == album)
            ++bothPresent;
    }
    std::printf("concurrent writers: %d rounds, both values present in %d\n", rounds, bothPresent);
    EXPECT_EQ(bothPresent, rounds);
    EXPECT_TRUE(leftoversIn(QFileInfo(file).path()).isEmpty());
}

// A writer killed at each named stage leaves the old or the complete new file; the next write
// cleans up and both writes' values end where they belong.
TEST(WriteTransaction, KillAtEveryStageLeavesTheOldOrTheNewFile) {
    struct Mode {
        const char* name;
        bool hardLinked;
        std::vector<const char*> stages;
    };
    const std::vector<Mode> modes = {
        {"replacement", false, {"locked", "copied", "saved", "verified", "synced", "replaced", "committed"}},
        {"in place", true, {"locked", "backedUp", "saved", "verified", "journalDone", "committed"}},
    };
    for (const Mode& mode : modes) {
        for (const char* stage : mode.stages) {
            SCOPED_TRACE(std::string(mode.name) + " at " + stage);
            const QString file = fresh(QStringLiteral("three-tags.mp3"));
            if (mode.hardLinked)
                test::checkedRun(QStringLiteral("ln"), {file, file + QStringLiteral(".twin")});
            const QByteArray audio = audioDigest(file);
            const QString album = outsideTag(file, QStringLiteral("album"));
            const QString oldTitle = outsideTag(file, QStringLiteral("title"));
            const auto killed =
                helper(QString::fromLatin1(stage), file, QStringLiteral("TITLE"), QStringLiteral("First"));
            EXPECT_EQ(killed.exitCode, -1) << "the writer was not killed";
            const QString title = outsideTag(file, QStringLiteral("title"));
            const bool inPlaceMidSave =
                mode.hardLinked && (QByteArray(stage) == "saved" || QByteArray(stage) == "verified");
            // In place, a kill between save and journal leaves a file the next write must check.
            if (!inPlaceMidSave) {
                EXPECT_TRUE(title == oldTitle || title == u"First") << title.toStdString();
                EXPECT_EQ(audioDigest(file), audio);
            }
            const bool firstLanded = title == u"First" && !inPlaceMidSave;

            const auto next =
                helper(QStringLiteral("-"), file, QStringLiteral("ARTIST"), QStringLiteral("Second"));
            EXPECT_EQ(next.exitCode, 0) << next.standardError.toStdString();
            EXPECT_EQ(audioDigest(file), audio);
            EXPECT_EQ(outsideTag(file, QStringLiteral("artist")), QStringLiteral("Second"));
            EXPECT_EQ(outsideTag(file, QStringLiteral("album")), album);
            if (firstLanded) {
                EXPECT_EQ(outsideTag(file, QStringLiteral("title")), QStringLiteral("First"));
            }
            const QString after = outsideTag(file, QStringLiteral("title"));
            EXPECT_TRUE(after == oldTitle || after == u"First");
            EXPECT_TRUE(leftoversIn(QFileInfo(file).path()).isEmpty())
                << leftoversIn(QFileInfo(file).path()).join(u' ').toStdString();
            EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(u' ').toStdString();
            if (mode.hardLinked) {
                EXPECT_EQ(statText(QStringLiteral("%h"), file), QStringLiteral("2"));
            }
        }
    }
}

struct SweepFigures {
    int moments = 0;
    int damaged = 0;
    int leftoversAfterNextRun = 0;
    int valuesLost = 0;
};

// SIGKILL at moments spread over a write of a 30 MB MP3 by the real command-line tool (odd moments
// set a 100 kB comment, even ones a cover). After each kill the file must be intact, and the next
// write (run to its end) must leave nothing behind and keep every value.
SweepFigures killSweep(const QString& folder, int moments) {
    static const QString made = [] {
        const QString minute = test::ffmpegGenerated(
            QStringLiteral("sweep-minute.mp3"),
            test::toneInput(60) + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                              QStringLiteral("-b:a"), QStringLiteral("320k")});
        return test::ffmpegGenerated(QStringLiteral("sweep-30MB.mp3"),
                                     {QStringLiteral("-stream_loop"), QStringLiteral("12"),
                                      QStringLiteral("-i"), minute, QStringLiteral("-c"),
                                      QStringLiteral("copy")});
    }();
    const QString file = QDir(folder).filePath(QStringLiteral("sweep.mp3"));
    QFile::remove(file);
    if (!QFile::copy(made, file)) return {};
    const QString cli = QStringLiteral(AURALENS_CLI);
    const QString image = test::corpusFile(QStringLiteral("front.jpg"));
    test::run(cli, {QStringLiteral("set"), file, QStringLiteral("TITLE"), QStringLiteral("Keep me")});
    const QByteArray audio = audioDigest(file);
    const QString comment = QString(100'000, u'c');

    const auto started = std::chrono::steady_clock::now();
    test::run(cli, {QStringLiteral("set"), file, QStringLiteral("COMMENT"), comment});
    const auto duration = std::chrono::steady_clock::now() - started;

    SweepFigures figures;
    QString committed = comment;
    for (int i = 1; i <= moments; ++i) {
        const QString value = QStringLiteral("%1 %2").arg(i).arg(comment);
        const bool cover = i % 2 == 0;
        QProcess writer;
        writer.start(cli, cover ? QStringList{QStringLiteral("cover"), file, image}
                                : QStringList{QStringLiteral("set"), file, QStringLiteral("COMMENT"), value});
        writer.waitForStarted();
        QThread::usleep(quint64(std::chrono::duration_cast<std::chrono::microseconds>(duration).count() * i /
                                (moments + 1)));
        writer.kill();
        writer.waitForFinished();
        ++figures.moments;
        bool damaged = audioDigest(file) != audio;
        const QString seen = outsideTag(file, QStringLiteral("comment"));
        if (!cover && seen == value) committed = value;
        bool lost = outsideTag(file, QStringLiteral("title")) != u"Keep me" || seen != committed;

        const QString album = QStringLiteral("Next %1").arg(i);
        const auto next = test::run(cli, {QStringLiteral("set"), file, QStringLiteral("ALBUM"), album});
        if (next.exitCode != 0 || !leftoversIn(folder).isEmpty() || !workFolders().isEmpty())
            ++figures.leftoversAfterNextRun;
        damaged = damaged || audioDigest(file) != audio;
        lost = lost || outsideTag(file, QStringLiteral("album")) != album ||
               outsideTag(file, QStringLiteral("comment")) != committed;
        figures.damaged += damaged ? 1 : 0;
        figures.valuesLost += lost ? 1 : 0;
    }
    QFile::remove(file);
    return figures;
}

// 10 moments per file system in the regular run; AURALENS_KILL_SWEEP_MOMENTS=50 for the full sweep.
TEST(WriteTransaction, KillSweepOverA30MegabyteFile) {
    struct Place {
        const char* name;
        QString folder;
    };
    const int moments = qEnvironmentVariableIntValue("AURALENS_KILL_SWEEP_MOMENTS") > 0
                            ? qEnvironmentVariableIntValue("AURALENS_KILL_SWEEP_MOMENTS")
                            : 10;
    const QString same = QDir(test::scratchDirectory()).filePath(QStringLiteral("sweep"));
    QDir().mkpath(same);
    auto volume = test::ScratchMount::tmpfs(160 * 1024);
    std::vector<Place> places{{"same file system as the cache", same}};
    if (volume.available()) places.push_back({"another file system (tmpfs)", volume.path()});
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const SweepFigures f = killSweep(place.folder, moments);
        std::printf("kill sweep, %s: %d moments, files damaged %d, leftovers after the next run %d, values "
                    "lost %d\n",
                    place.name, f.moments, f.damaged, f.leftoversAfterNextRun, f.valuesLost);
        EXPECT_EQ(f.moments, moments);
        EXPECT_EQ(f.damaged, 0);
        EXPECT_EQ(f.leftoversAfterNextRun, 0);
        EXPECT_EQ(f.valuesLost, 0);
    }
}

} // namespace
} // namespace auralens
