// Installing with administrator rights: a stand-in for pkexec runs the command as root (these tests run
// as root; the user is uid 65534). The result belongs to root and the user cannot change it; a change
// the user makes to the source while the password prompt is open is refused; a full disk at any
// point leaves the old copy working.
#ifdef AURALENS_PLATFORM_LINUX

#include "common/BundleFixtures.h"
#include "common/QtPrinters.h"
#include "common/ScratchMount.h"
#include "common/TestSupport.h"

#include "platform/linux/CodeSignatureSodium.h"
#include "platform/linux/PrivilegedShellPkexec.h"
#include "updates/AppMover.h"
#include "updates/BundleManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace auralens {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString user = u"65534"_s;
const QString refused =
    u"The copy of Auralens to be installed isn't signed by its developer, so it wasn't installed."_s;

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// Runs a shell line as the unprivileged user.
test::ProcessResult asUser(const QString& line) {
    return test::run(u"setpriv"_s, {u"--reuid="_s + user, u"--regid="_s + user, u"--clear-groups"_s, u"--"_s,
                                    u"/bin/sh"_s, u"-c"_s, line});
}

QString quoted(const QString& path) {
    return u"'"_s + QString(path).replace(u"'"_s, u"'\\''"_s) + u"'"_s;
}

// Every item below `path` (itself included) belongs to root and only root may write it.
QStringList notRootOnly(const QString& path) {
    QStringList bad;
    QStringList all{path};
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all.append(it.next());
    for (const QString& item : all) {
        struct stat st {};
        if (::lstat(QFile::encodeName(item).constData(), &st) != 0 || st.st_uid != 0 || st.st_gid != 0 ||
            (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID))))
            bad.append(item);
    }
    return bad;
}

class AdministratorInstallTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        key = new test::KeyPair(test::makeKeyPair(test::scratchFolder(u"admin-keys"_s)));
    }

    void SetUp() override {
        if (!test::runningAsRoot()) GTEST_SKIP() << "runs the privileged command as root";
        ASSERT_EQ(key->publicKey.size(), 32);
        static int count = 0;
        root = test::scratchFolder(u"admin"_s + QString::number(++count));
        // The user must reach the folders to show what they may (not) do there (up to the scratch folder;
        // what lies above it is the machine's).
        const QString top = QFileInfo(test::scratchDirectory()).path();
        for (QString dir = root; dir.startsWith(top + u'/'); dir = QFileInfo(dir).path())
            QFile::setPermissions(dir,
                                  QFile::permissions(dir) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        opt = QDir(root).filePath(u"opt"_s);
        destination = QDir(opt).filePath(u"Auralens"_s);
        QDir().mkpath(opt);
        // An earlier install that still belongs to the user, as the old command left it.
        test::makeBundle(destination, u"1.0"_s);
        ASSERT_TRUE(test::run(u"chown"_s, {u"-R"_s, user + u':' + user, destination}).ok());
        oldDigest = test::treeDigest(destination);
        source = signedSource();
        control.signature = std::make_shared<CodeSignatureSodium>();
        control.updatePublicKey = key->publicKey;
        control.privilegedShell = standIn({});
    }

    // A signed 2.0 in the user's Downloads, owned by the user.
    QString signedSource() {
        const QString downloads = QDir(root).filePath(u"Downloads"_s);
        const QString bundle = QDir(downloads).filePath(u"Auralens"_s);
        QDir(bundle).removeRecursively();
        test::makeBundle(bundle, u"2.0"_s);
        EXPECT_TRUE(test::signBundle(bundle, *key));
        EXPECT_TRUE(test::run(u"chown"_s, {u"-R"_s, user + u':' + user, downloads}).ok());
        return bundle;
    }

    // pkexec as the test's stand-in: first runs `underPrompt` as the user (what a process of the user
    // might do while the password prompt is open), then the command as root.
    std::shared_ptr<PrivilegedShellPkexec> standIn(const QString& underPrompt) {
        static int count = 0;
        const QString path = QDir(root).filePath(u"pkexec"_s + QString::number(++count));
        QByteArray script =
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quoted(path + u".arguments"_s).toUtf8() + "\n";
        if (!underPrompt.isEmpty())
            script += "setpriv --reuid=" + user.toUtf8() + " --regid=" + user.toUtf8() +
                      " --clear-groups -- /bin/sh -c " + quoted(underPrompt).toUtf8() + " || exit 99\n";
        script += "exec \"$@\"\n";
        test::writeAll(path, script);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return std::make_shared<PrivilegedShellPkexec>(path);
    }

    std::optional<QString> install() {
        return AppMover::installWithAdministratorRights(source, destination, true, control);
    }
    void expectOldUntouched() {
        EXPECT_EQ(test::treeDigest(destination), oldDigest);
        EXPECT_EQ(test::run(QDir(destination).filePath(u"bin/auralens"_s), {}).standardOutput,
                  "auralens 1.0\n");
        EXPECT_EQ(entries(opt), QStringList{u"Auralens"_s});
    }

    static inline test::KeyPair* key = nullptr;
    QString root, opt, destination, source;
    QByteArray oldDigest;
    AppMover::ProcessControl control;
};

TEST_F(AdministratorInstallTest, TheResultBelongsToRootAndTheUserCannotChangeIt) {
    const QByteArray sourceDigest = test::treeDigest(source);
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_EQ(test::treeDigest(destination), sourceDigest);
    EXPECT_EQ(notRootOnly(destination), QStringList());
    EXPECT_TRUE(BundleManifest::isSigned(destination, u"com.tonewright.Auralens"_s, key->publicKey,
                                         CodeSignatureSodium()));
    EXPECT_EQ(test::run(QDir(destination).filePath(u"bin/auralens"_s), {}).standardOutput, "auralens 2.0\n");
    // The old copy, the staging folder and the journal are gone.
    EXPECT_EQ(entries(opt), QStringList{u"Auralens"_s});

    // The user can write their own source (the uid and the path work) but nothing installed.
    EXPECT_TRUE(asUser(u"echo x >> "_s + quoted(QDir(source).filePath(u"lib/libauralens.so.1.0"_s))).ok());
    for (const QString& line :
         QStringList{u"echo x >> "_s + quoted(QDir(destination).filePath(u"bin/auralens"_s)),
                     u"echo x > "_s + quoted(QDir(destination).filePath(u"lib/new"_s)),
                     u"mv "_s + quoted(destination) + u" "_s + quoted(destination + u"-moved"_s),
                     u"rm -rf "_s + quoted(QDir(destination).filePath(u"lib"_s))})
        EXPECT_FALSE(asUser(line).ok()) << line.toStdString();
    EXPECT_EQ(test::treeDigest(destination), sourceDigest);

    // The move (not keeping the source) removes the user's source afterwards.
    const QString moved = QDir(opt).filePath(u"Moved"_s);
    const QByteArray fresh = test::treeDigest(source = signedSource());
    EXPECT_EQ(AppMover::installWithAdministratorRights(source, moved, false, control), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(test::treeDigest(moved), fresh);
    EXPECT_EQ(notRootOnly(moved), QStringList());
}

// What a process of the user changes in the source while the prompt is open never reaches the
// installed copy, and root never runs a helper the user replaced.
TEST_F(AdministratorInstallTest, AChangeUnderThePromptIsRefused) {
    const QString marker = QDir(root).filePath(u"helper-ran-as-root"_s);
    struct Case {
        const char* name;
        QString line;
    };
    const QString lib = QDir(source).filePath(u"lib/libauralens.so.1.0"_s);
    const Case cases[] = {
        {"a library appended to", u"printf evil >> "_s + quoted(lib)},
        {"a file added", u"echo x > "_s + quoted(QDir(source).filePath(u"lib/extra"_s))},
        {"the version raised", u"sed -i s/2.0/9.0/ "_s + quoted(QDir(source).filePath(u"Info.json"_s))},
        {"a file replaced by a link to a secret",
         u"rm "_s + quoted(lib) + u" && ln -s /etc/shadow "_s + quoted(lib)},
        {"the helper replaced", u"printf '#!/bin/sh\\ntouch %s\\n' "_s + quoted(marker) + u" > "_s +
                                    quoted(QDir(source).filePath(QLatin1String(AppMover::installHelper)))},
        {"the source swapped for another folder",
         u"mv "_s + quoted(source) + u" "_s + quoted(source + u"-away"_s) + u" && mkdir "_s + quoted(source) +
             u" && cp -r "_s + quoted(source + u"-away"_s) + u"/. "_s + quoted(source) + u" && echo x > "_s +
             quoted(QDir(source).filePath(u"bin/auralens"_s))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(source + u"-away"_s).removeRecursively();
        source = signedSource();
        control.privilegedShell = standIn(c.line);
        const auto error = install();
        EXPECT_EQ(error, refused);
        expectOldUntouched();
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
}

TEST_F(AdministratorInstallTest, OnlyASignedBundleIsHandedToRoot) {
    const QString unsignedSource = QDir(root).filePath(u"unsigned/Auralens"_s);
    test::makeBundle(unsignedSource, u"2.0"_s);
    const auto shell = standIn({});
    control.privilegedShell = shell;
    EXPECT_EQ(AppMover::installWithAdministratorRights(unsignedSource, destination, true, control),
              u"This copy of Auralens isn't signed by its developer, so it can't be installed with "
              u"administrator rights."_s);
    // A build without a key never asks for the password either.
    control.updatePublicKey.clear();
    EXPECT_TRUE(AppMover::installWithAdministratorRights(source, destination, true, control));
    EXPECT_EQ(QDir(root).entryList({u"pkexec*.arguments"_s}, QDir::Files), QStringList());
    expectOldUntouched();
}

// A full disk at every point of the privileged install: the copy fails somewhere in the middle or
// not at all, and the old copy stays in place and works; on success the new one does.
TEST_F(AdministratorInstallTest, AFullDiskAtAnyPointLeavesAWorkingCopy) {
    auto mount = test::ScratchMount::tmpfs(24 << 10);
    if (!mount.available()) GTEST_SKIP() << "needs a small tmpfs";
    opt = mount.path();
    destination = mount.filePath(u"Auralens"_s);
    test::makeBundle(destination, u"1.0"_s);
    oldDigest = test::treeDigest(destination);
    const qint64 bundleBytes = [&] {
        qint64 total = 0;
        QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            total += QFileInfo(it.next()).size();
        return total;
    }();
    const QString filler = mount.filePath(u".filler"_s);
    int installedCount = 0;
    for (const qint64 free : {qint64(0), qint64(4096), qint64(64 << 10), bundleBytes / 4, bundleBytes / 2,
                              bundleBytes - 4096, bundleBytes + (256 << 10), bundleBytes * 2}) {
        SCOPED_TRACE(free);
        QFile::remove(filler);
        QStorageInfo storage(opt);
        storage.refresh();
        const qint64 fill = storage.bytesAvailable() - free;
        if (fill > 0) {
            ASSERT_TRUE(test::run(u"fallocate"_s, {u"-l"_s, QString::number(fill), filler}).ok());
        }
        const auto error = install();
        QFile::remove(filler);
        QStringList left = entries(opt);
        EXPECT_EQ(left, QStringList{u"Auralens"_s});
        if (error) {
            EXPECT_EQ(test::treeDigest(destination), oldDigest);
            EXPECT_EQ(test::run(QDir(destination).filePath(u"bin/auralens"_s), {}).standardOutput,
                      "auralens 1.0\n");
        } else {
            ++installedCount;
            EXPECT_EQ(test::run(QDir(destination).filePath(u"bin/auralens"_s), {}).standardOutput,
                      "auralens 2.0\n");
            // Back to the old copy for the next fill level.
            QDir(destination).removeRecursively();
            test::makeBundle(destination, u"1.0"_s);
        }
    }
    // The tightest levels failed and the roomiest succeeded.
    EXPECT_GE(installedCount, 1);
    EXPECT_LE(installedCount, 3);
}

} // namespace
} // namespace auralens

#endif
