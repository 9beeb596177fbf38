// Both forms of the backup clone: the portable one of the core and the Linux one the application
// installs (FICLONE, copy_file_range, O_EXCL, nanosecond times).
#include "common/ScratchMount.h"
#include "common/TestSupport.h"

#include "platform/FileClone.h"
#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/FileCloneLinux.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace auralens {
namespace {

struct Implementation {
    const char* name;
    std::shared_ptr<const FileClone> files;
};

void PrintTo(const Implementation& implementation, std::ostream* out) {
    *out << implementation.name;
}

std::vector<Implementation> implementations() {
    std::vector<Implementation> list{{"portable", FileClone::portable()}};
#ifdef AURALENS_PLATFORM_LINUX
    list.push_back({"linux", std::make_shared<FileCloneLinux>()});
#endif
    return list;
}

class FileCloneTest : public ::testing::TestWithParam<Implementation> {
protected:
    const FileClone& files() const { return *GetParam().files; }
    QString folder() {
        static int count = 0;
        const QString dir = QDir(test::scratchDirectory()).filePath(QStringLiteral("clone-%1").arg(++count));
        QDir().mkpath(dir);
        return dir;
    }
};

QByteArray pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7919) >> 3);
    return data;
}

TEST_P(FileCloneTest, CopiesBytesPermissionsAndTimes) {
    const QString dir = folder();
    const QString source = QDir(dir).filePath(QStringLiteral("source.bin"));
    const QString target = QDir(dir).filePath(QStringLiteral("target.bin"));
    const QByteArray data = pattern(3 * 1024 * 1024 + 17);
    test::writeAll(source, data);
    QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const FileClone::Timestamp date{1'234'567'890, 987'654'321};
    ASSERT_TRUE(files().setModificationDate(source, date));

    const auto outcome = files().clone(source, target);
    EXPECT_TRUE(outcome == FileClone::Outcome::cloned || outcome == FileClone::Outcome::copied);
    EXPECT_EQ(test::readAll(target), data);
    EXPECT_EQ(QFile::permissions(target), QFile::permissions(source));
    EXPECT_EQ(files().modificationDate(target), date);
}

TEST_P(FileCloneTest, NeverOverwritesAnExistingPath) {
    const QString dir = folder();
    const QString source = QDir(dir).filePath(QStringLiteral("source.bin"));
    const QString target = QDir(dir).filePath(QStringLiteral("taken.bin"));
    const QString link = QDir(dir).filePath(QStringLiteral("link.bin"));
    test::writeAll(source, "new");
    test::writeAll(target, "old");
    ASSERT_TRUE(QFile::link(QDir(dir).filePath(QStringLiteral("nowhere")), link));
    EXPECT_EQ(files().clone(source, target), FileClone::Outcome::exists);
    EXPECT_EQ(test::readAll(target), QByteArray("old"));
    EXPECT_EQ(files().clone(source, link), FileClone::Outcome::exists);
    EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("nowhere"))));
}

TEST_P(FileCloneTest, MissingSourceLeavesNothingBehind) {
    const QString dir = folder();
    const QString target = QDir(dir).filePath(QStringLiteral("target.bin"));
    EXPECT_EQ(files().clone(QDir(dir).filePath(QStringLiteral("missing")), target),
              FileClone::Outcome::failed);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(files().clone(dir, target), FileClone::Outcome::failed);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_P(FileCloneTest, ReplacementFolderIsFreshAndOnTheFilesVolume) {
    const QString file = QDir(folder()).filePath(QStringLiteral("song.mp3"));
    test::writeAll(file, "x");
    const auto first = files().itemReplacementDirectory(file);
    const auto second = files().itemReplacementDirectory(file);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->startsWith(FileClone::replacementRoot()));
    EXPECT_TRUE(QDir(*first).isEmpty());
    QDir(*first).removeRecursively();
    QDir(*second).removeRecursively();
}

TEST_P(FileCloneTest, OtherVolumesAndFullDisks) {
    auto volume = test::ScratchMount::tmpfs(1024);
    if (!volume.available()) GTEST_SKIP() << "needs root for a tmpfs";
    const QString small = volume.filePath(QStringLiteral("small.bin"));
    test::writeAll(small, "on tmpfs");
    EXPECT_FALSE(files().itemReplacementDirectory(small).has_value());

    // A copy that does not fit fails and leaves no partial file.
    const QString big = QDir(folder()).filePath(QStringLiteral("big.bin"));
    test::writeAll(big, pattern(2 * 1024 * 1024));
    const QString target = volume.filePath(QStringLiteral("big.bin"));
    EXPECT_EQ(files().clone(big, target), FileClone::Outcome::failed);
    EXPECT_FALSE(QFileInfo::exists(target));

    // Putting a backup back across volumes copies its bytes into the file.
    const QString file = QDir(folder()).filePath(QStringLiteral("file.bin"));
    test::writeAll(file, "damaged");
    EXPECT_TRUE(files().copyBack(small, file));
    EXPECT_EQ(test::readAll(file), QByteArray("on tmpfs"));
    EXPECT_FALSE(QFileInfo::exists(small));
}

// One writer at a time: a second lock of the same file waits and then reports busy; released, it
// can be taken again.
TEST_P(FileCloneTest, LockIsExclusiveUntilReleased) {
    const QString file = QDir(folder()).filePath(QStringLiteral("locked.mp3"));
    test::writeAll(file, "audio");
    auto first = files().lock(file, std::chrono::milliseconds(0));
    ASSERT_EQ(first.outcome, FileClone::LockOutcome::locked);
    const auto second = files().lock(file, std::chrono::milliseconds(100));
    EXPECT_EQ(second.outcome, FileClone::LockOutcome::busy);
    first.lock.reset();
    EXPECT_EQ(files().lock(file, std::chrono::milliseconds(0)).outcome, FileClone::LockOutcome::locked);
    EXPECT_EQ(files()
                  .lock(QDir(folder()).filePath(QStringLiteral("missing")), std::chrono::milliseconds(0))
                  .outcome,
              FileClone::LockOutcome::failed);
}

// Putting a backup back writes into the file itself: a second name of the file sees the old bytes.
TEST_P(FileCloneTest, CopyBackKeepsTheFileItself) {
    const QDir dir(folder());
    const QString file = dir.filePath(QStringLiteral("song.flac"));
    const QString twin = dir.filePath(QStringLiteral("twin.flac"));
    const QString backup = dir.filePath(QStringLiteral("backup"));
    test::writeAll(file, "a longer text that was changed");
    ASSERT_TRUE(test::run(QStringLiteral("ln"), {file, twin}).ok());
    test::writeAll(backup, "the original");
    ASSERT_TRUE(files().copyBack(backup, file));
    EXPECT_EQ(test::readAll(twin), QByteArray("the original"));
    EXPECT_FALSE(QFileInfo::exists(backup));
}

INSTANTIATE_TEST_SUITE_P(Implementations, FileCloneTest, ::testing::ValuesIn(implementations()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace auralens
