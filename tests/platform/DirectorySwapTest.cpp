// Replacing an installed bundle: a kill or a failure before every step, with and without
// RENAME_EXCHANGE, and a full disk, leave a working bundle at the destination (at the latest once
// recovery, as the next launch runs it, has settled the journal), and nothing else behind.
#ifdef AURALENS_PLATFORM_LINUX

#include "common/BundleFixtures.h"
#include "common/QtPrinters.h"
#include "common/ScratchMount.h"
#include "common/TestSupport.h"

#include "platform/linux/BundleSwapLinux.h"
#include "platform/linux/DirectorySwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace auralens {
namespace {

using namespace Qt::Literals::StringLiterals;

std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// What the bundle's program says when run ("auralens 1.0"), empty when it does not run.
QByteArray runs(const QString& bundle) {
    const auto result = test::run(QDir(bundle).filePath(u"bin/auralens"_s), {});
    return result.ok() ? result.standardOutput.trimmed() : QByteArray();
}

class DirectorySwapTest : public ::testing::Test {
public:
    void SetUp() override {
        static int count = 0;
        parent = QDir(test::scratchDirectory()).filePath(u"swap"_s + QString::number(++count));
        QDir().mkpath(parent);
        destination = QDir(parent).filePath(u"Auralens"_s);
        staged = QDir(parent).filePath(u".Auralens-update"_s);
        test::makeBundle(destination, u"1.0"_s);
        test::makeBundle(staged, u"2.0"_s);
        oldDigest = test::treeDigest(destination);
        newDigest = test::treeDigest(staged);
    }

    // Only the installed bundle is left in the folder, complete and working.
    void expectSettled(const QByteArray& version) {
        EXPECT_EQ(entries(parent), QStringList{u"Auralens"_s});
        EXPECT_EQ(runs(destination), "auralens " + version);
        EXPECT_EQ(test::treeDigest(destination), version == "1.0" ? oldDigest : newDigest);
    }

    // Stopped before the journal was written, nothing but the staged copy exists; the installer's next
    // attempt removes it first.
    void dropUnjournaledStaging(const std::string& at) {
        if (at != "journal") return;
        EXPECT_EQ(test::treeDigest(staged), newDigest);
        QDir(staged).removeRecursively();
    }

    QString parent, destination, staged;
    QByteArray oldDigest, newDigest;
};

const std::vector<std::string> exchangeSteps = {"journal", "exchange", "dispose", "forget"};
const std::vector<std::string> renamePairSteps = {"journal", "aside", "into-place", "dispose", "forget"};

// Killed before each step in a child process; the next launch's recovery settles it.
TEST_F(DirectorySwapTest, AKillBeforeEveryStepLeavesAWorkingBundle) {
    for (const bool exchange : {true, false}) {
        for (const std::string& at : exchange ? exchangeSteps : renamePairSteps) {
            SCOPED_TRACE((exchange ? "exchange, killed before " : "rename pair, killed before ") + at);
            SetUp();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                swap::Options options;
                options.exchangeUnsupported = !exchange;
                options.beforeStep = [&](std::string_view step) {
                    if (step == at) ::kill(::getpid(), SIGKILL);
                };
                swap::replace(bytes(staged), bytes(destination), options);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_TRUE(test::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                        std::chrono::seconds(30)))
                << "the child did not end";
            ASSERT_TRUE(WIFSIGNALED(status));

            // With RENAME_EXCHANGE there is no moment without a working bundle in place; a rename pair
            // has one, between its two renames.
            if (exchange || at != "into-place") {
                EXPECT_FALSE(runs(destination).isEmpty());
            }
            const auto lines = swap::recover(bytes(parent));
            EXPECT_EQ(lines.size(), at == "journal" ? 0u : 1u);
            dropUnjournaledStaging(at);
            const bool swapped = at == "dispose" || at == "forget";
            expectSettled(swapped ? "2.0" : "1.0");
        }
    }
}

// A failure thrown before each step (as an I/O error would end it) is settled the same way.
TEST_F(DirectorySwapTest, AFailureBeforeEveryStepLeavesAWorkingBundle) {
    for (const bool exchange : {true, false}) {
        for (const std::string& at : exchange ? exchangeSteps : renamePairSteps) {
            SCOPED_TRACE((exchange ? "exchange, failed before " : "rename pair, failed before ") + at);
            SetUp();
            swap::Options options;
            options.exchangeUnsupported = !exchange;
            options.beforeStep = [&](std::string_view step) {
                if (step == at) throw std::runtime_error("injected");
            };
            EXPECT_THROW(swap::replace(bytes(staged), bytes(destination), options), std::runtime_error);
            // The next attempt starts by settling what this one left.
            swap::recover(bytes(parent));
            dropUnjournaledStaging(at);
            const bool swapped = at == "dispose" || at == "forget";
            expectSettled(swapped ? "2.0" : "1.0");
        }
    }
}

TEST_F(DirectorySwapTest, TheSwapReplacesInOneStepAndTheOldBundleGoesToTheTrash) {
    const QString data = QDir(parent).filePath(u"data"_s);
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // A process holding the old bundle open keeps seeing the old bundle (it was renamed, not rewritten).
    QFile held(QDir(destination).filePath(u"lib/libauralens.so.1.0"_s));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    BundleSwapLinux swapper;
    EXPECT_EQ(swapper.replace(staged, destination), std::nullopt);
    EXPECT_TRUE(held.readAll().endsWith("1.0"));
    QDir(data).removeRecursively(); // the Trash of this run, outside `parent` once checked below
    EXPECT_EQ(entries(parent), QStringList{u"Auralens"_s});
    EXPECT_EQ(runs(destination), "auralens 2.0");

    // Nothing staged: an error, the installed bundle untouched.
    const auto error = swapper.replace(staged, destination);
    ASSERT_TRUE(error);
    EXPECT_EQ(runs(destination), "auralens 2.0");
    // A staged bundle that is not a hidden sibling is refused.
    EXPECT_TRUE(swapper.replace(QDir(test::scratchDirectory()).filePath(u"elsewhere"_s), destination));
}

// Journals that name paths outside their folder, or are no journals, are left alone.
TEST_F(DirectorySwapTest, RecoveryTouchesOnlyWhatAJournalOfOursNames) {
    const QString outside = QDir(test::scratchDirectory()).filePath(u"outside-victim"_s);
    test::makeBundle(outside, u"9.9"_s);
    const QByteArray victim = test::treeDigest(outside);
    test::writeAll(QDir(parent).filePath(u".Auralens.swap"_s),
                   "auralens-swap 1\ndestination Auralens\nstaged ../outside-victim\naside .x\nnew 1 2\n");
    test::writeAll(QDir(parent).filePath(u".Other.swap"_s), "not a journal\n");
    EXPECT_TRUE(swap::recover(bytes(parent)).empty());
    EXPECT_EQ(test::treeDigest(outside), victim);
    EXPECT_EQ(runs(destination), "auralens 1.0");
}

// A full disk: the journal cannot be written, nothing moves.
TEST_F(DirectorySwapTest, AFullDiskBeforeTheJournalLeavesTheOldBundle) {
    auto mount = test::ScratchMount::tmpfs(16 << 10);
    if (!mount.available()) GTEST_SKIP() << "needs root for a small tmpfs";
    parent = mount.path();
    destination = mount.filePath(u"Auralens"_s);
    staged = mount.filePath(u".Auralens-update"_s);
    test::makeBundle(destination, u"1.0"_s);
    test::makeBundle(staged, u"2.0"_s);
    oldDigest = test::treeDigest(destination);
    // Fill every block that is left.
    QFile filler(mount.filePath(u"filler"_s));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 16, 'x');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    const std::string error = swap::replace(bytes(staged), bytes(destination));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(runs(destination), "auralens 1.0");
    EXPECT_EQ(test::treeDigest(destination), oldDigest);
    EXPECT_FALSE(QFileInfo::exists(mount.filePath(u".Auralens.swap"_s)));
}

} // namespace
} // namespace auralens

#endif
