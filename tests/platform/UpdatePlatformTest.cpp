// The Linux forms behind updates: Ed25519 over the bundle manifest (libsodium), unpacking with
// libarchive under hostile archives, and the pkexec command line with a stand-in for pkexec (no
// polkit agent can answer in a test run).
#ifdef AURALENS_PLATFORM_LINUX

#include "common/BundleFixtures.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"

#include "platform/linux/ArchiveLibarchive.h"
#include "platform/linux/CodeSignatureSodium.h"
#include "platform/linux/PrivilegedShellPkexec.h"
#include "updates/AppMover.h"
#include "updates/BundleManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using namespace Qt::Literals::StringLiterals;

QString freshFolder(const QString& name) {
    static int count = 0;
    const QString path = QDir(test::scratchDirectory()).filePath(name + QString::number(++count));
    QDir().mkpath(path);
    return path;
}

// --- signatures ---------------------------------------------------------------------------------

class ManifestTest : public ::testing::Test {
public:
    void SetUp() override {
        folder = freshFolder(u"manifest"_s);
        key = test::makeKeyPair(folder);
        ASSERT_EQ(key.publicKey.size(), 32);
        bundle = QDir(folder).filePath(u"Auralens"_s);
        test::makeBundle(bundle, u"2.0"_s);
        ASSERT_TRUE(test::signBundle(bundle, key));
    }
    bool isSigned(const QByteArray& publicKey) const {
        return BundleManifest::isSigned(bundle, u"com.tonewright.Auralens"_s, publicKey,
                                        CodeSignatureSodium());
    }
    QString at(const QString& relative) const { return QDir(bundle).filePath(relative); }

    QString folder, bundle;
    test::KeyPair key;
};

TEST_F(ManifestTest, TheSignedBundleVerifiesAndNamesItsIdentifierVersionAndEveryItem) {
    EXPECT_TRUE(isSigned(key.publicKey));
    const QByteArray manifest = test::readAll(at(u"_CodeSignature/manifest"_s));
    const auto header = BundleManifest::header(manifest);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->identifier, u"com.tonewright.Auralens"_s);
    EXPECT_EQ(header->version, u"2.0"_s);
    EXPECT_TRUE(manifest.contains("\nfile x ")); // the executable bit
    EXPECT_TRUE(manifest.contains("link libauralens.so.1.0 lib/libauralens.so.1\n"));
    EXPECT_TRUE(manifest.contains("lib/nested/data%20with%20space.txt\n")); // names stay unambiguous
    EXPECT_FALSE(manifest.contains("_CodeSignature"));
    // The tool's own check agrees.
    EXPECT_TRUE(
        test::run(test::codesignTool(), {u"verify"_s, bundle, QString::fromLatin1(key.publicKey.toHex())})
            .ok());
}

TEST_F(ManifestTest, AnyChangeToTheBundleOrTheKeyFailsTheCheck) {
    struct Case {
        const char* name;
        std::function<void(ManifestTest&)> change;
    };
    const std::vector<Case> cases{
        {"no key (a build without an update public key)", [](ManifestTest&) {}},
        {"changed byte",
         [](ManifestTest& t) {
             test::writeAll(t.at(u"lib/libauralens.so.1.0"_s), QByteArray(4096, 'L') + "2.1");
         }},
        {"extra file", [](ManifestTest& t) { test::writeAll(t.at(u"lib/extra.so"_s), "x"); }},
        {"extra empty folder", [](ManifestTest& t) { QDir().mkpath(t.at(u"plugins"_s)); }},
        {"removed file", [](ManifestTest& t) { QFile::remove(t.at(u"lib/nested/data with space.txt"_s)); }},
        {"executable bit dropped",
         [](ManifestTest& t) {
             QFile::setPermissions(t.at(u"bin/auralens"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         }},
        {"link retargeted",
         [](ManifestTest& t) {
             QFile::remove(t.at(u"lib/libauralens.so.1"_s));
             QFile::link(u"nested"_s, t.at(u"lib/libauralens.so.1"_s));
         }},
        {"file in the signature folder",
         [](ManifestTest& t) { test::writeAll(t.at(u"_CodeSignature/extra"_s), "x"); }},
        {"manifest edited",
         [](ManifestTest& t) {
             QByteArray m = test::readAll(t.at(u"_CodeSignature/manifest"_s));
             test::writeAll(t.at(u"_CodeSignature/manifest"_s), m.replace("version 2.0", "version 2.1"));
         }},
        {"another identifier in Info.json",
         [](ManifestTest& t) {
             QByteArray info = test::readAll(t.at(u"Info.json"_s));
             test::writeAll(t.at(u"Info.json"_s),
                            info.replace("com.tonewright.Auralens", "com.example.Other"));
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        if (std::string(c.name).starts_with("no key")) {
            EXPECT_FALSE(isSigned({})) << c.name;
            continue;
        }
        c.change(*this);
        EXPECT_FALSE(isSigned(key.publicKey)) << c.name;
    }

    // Signed by another key.
    SetUp();
    const auto other = test::makeKeyPair(freshFolder(u"otherkey"_s));
    ASSERT_TRUE(test::signBundle(bundle, other));
    EXPECT_FALSE(isSigned(key.publicKey));
    EXPECT_TRUE(isSigned(other.publicKey));
    // Another identifier expected than the one signed.
    EXPECT_FALSE(
        BundleManifest::isSigned(bundle, u"com.example.Other"_s, other.publicKey, CodeSignatureSodium()));
}

TEST_F(ManifestTest, BundlesWithLinksOutOfTheBundleCannotBeSigned) {
    QFile::link(u"/etc/passwd"_s, at(u"lib/passwd"_s));
    EXPECT_FALSE(test::signBundle(bundle, key));
    QFile::remove(at(u"lib/passwd"_s));
    QFile::link(u"../../.."_s, at(u"lib/up"_s));
    EXPECT_FALSE(test::signBundle(bundle, key));
    QFile::remove(at(u"lib/up"_s));
    EXPECT_TRUE(test::signBundle(bundle, key));
}

// --- unpacking ----------------------------------------------------------------------------------

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = freshFolder(u"unpack"_s);
        destination = QDir(root).filePath(u"work/mount"_s);
        QDir().mkpath(destination);
        sentinel = QDir(root).filePath(u"sentinel"_s);
        test::writeAll(sentinel, "untouched");
    }
    std::optional<QString> extract(const QString& archive, Archive::Limits limits = {}) {
        return ArchiveLibarchive().extract(archive, destination, limits);
    }
    // Nothing appeared or changed beside the working folder.
    void expectOutsideUntouched() {
        EXPECT_EQ(test::readAll(sentinel), "untouched");
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  (QStringList{u"sentinel"_s, u"work"_s}));
        EXPECT_EQ(QDir(QDir(root).filePath(u"work"_s))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{u"mount"_s});
        EXPECT_FALSE(QFileInfo::exists(u"/evil"_s));
    }

    QString root, destination, sentinel;
};

TEST_F(ArchiveTest, UnpacksABundleWithLinksAndModes) {
    const QString source = freshFolder(u"source"_s);
    test::makeBundle(QDir(source).filePath(u"Auralens"_s), u"3.0"_s);
    const QString archive = QDir(root).filePath(u"work/a.tar.xz"_s);
    ASSERT_TRUE(test::packArchive(source, u"Auralens"_s, archive));
    EXPECT_EQ(extract(archive), std::nullopt);
    EXPECT_EQ(test::treeDigest(QDir(destination).filePath(u"Auralens"_s)),
              test::treeDigest(QDir(source).filePath(u"Auralens"_s)));
    QFile::remove(archive);
}

TEST_F(ArchiveTest, RefusesEveryHostileArchiveWithoutTouchingAnythingOutside) {
    const QString archive = QDir(root).filePath(u"hostile.tar.xz"_s);
    struct Case {
        QString kind;
        QStringList arguments;
    };
    const QList<Case> cases{
        {u"dotdot"_s, {}},
        {u"absolute"_s, {QDir(root).filePath(u"absolute-evil"_s)}},
        {u"symlink-write"_s, {sentinel}},
        {u"symlink-write"_s, {u"/etc/passwd"_s}},
        {u"symlink-write"_s, {u"../../../sentinel"_s}},
        {u"symlink-dir"_s, {root}},
        {u"symlink-chain"_s, {}},
        {u"hardlink"_s, {sentinel}},
        {u"hardlink"_s, {u"/etc/passwd"_s}},
        {u"device"_s, {}},
        {u"fifo"_s, {}},
        {u"bomb"_s, {u"80"_s}},
        {u"entries"_s, {u"60"_s}},
        {u"garbage"_s, {}},
    };
    const QByteArray passwd = test::readAll(u"/etc/passwd"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        ASSERT_TRUE(test::hostileArchive(c.kind, archive, c.arguments));
        const QString moved = QDir(root).filePath(u"../"_s + QFileInfo(root).fileName() + u".tar.xz"_s);
        QFile::rename(archive, moved); // the archive itself lies outside the checked folder
        EXPECT_NE(extract(moved, {64 << 20, 50}), std::nullopt);
        QFile::remove(moved);
        expectOutsideUntouched();
        EXPECT_EQ(test::readAll(u"/etc/passwd"_s), passwd);
    }
}

TEST_F(ArchiveTest, ASparseTenGigabyteEntryIsRefusedBeforeAnythingIsWritten) {
    const QString source = freshFolder(u"sparse"_s);
    QDir(source).mkpath(u"Auralens"_s);
    QFile big(QDir(source).filePath(u"Auralens/huge"_s));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(10) << 30));
    big.close();
    const QString archive = QDir(source).filePath(u"sparse.tar.xz"_s);
    ASSERT_TRUE(test::packArchive(source, u"Auralens"_s, archive, {u"--sparse"_s}));
    QFile::remove(big.fileName());
    EXPECT_NE(extract(archive), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(QDir(destination).filePath(u"Auralens/huge"_s)) &&
                 QFileInfo(QDir(destination).filePath(u"Auralens/huge"_s)).size() > 0);
    expectOutsideUntouched();
}

TEST_F(ArchiveTest, SetUserIdAndWriteForOthersAreDropped) {
    const QString archive = QDir(root).filePath(u"work/setuid.tar.xz"_s);
    ASSERT_TRUE(test::hostileArchive(u"setuid"_s, archive));
    EXPECT_EQ(extract(archive), std::nullopt);
    const auto permissions =
        std::filesystem::status(
            QFile::encodeName(QDir(destination).filePath(u"Auralens/bin/tool"_s)).toStdString())
            .permissions();
    using std::filesystem::perms;
    EXPECT_EQ(permissions & (perms::set_uid | perms::set_gid | perms::others_write | perms::group_write),
              perms::none);
    EXPECT_NE(permissions & perms::owner_exec, perms::none);
    QFile::remove(archive);
}

// --- administrator rights -------------------------------------------------------------------------

// A stand-in for pkexec: records its arguments, then behaves as told by its first line.
QString standIn(const QString& folder, const QByteArray& behaviour) {
    const QString path = QDir(folder).filePath(u"pkexec"_s);
    test::writeAll(path,
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n" + behaviour + "\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST(PrivilegedShellPkexec, RunsTheQuotedCommandThroughShAndMapsTheOutcomes) {
    const QString folder = freshFolder(u"pkexec"_s);
    const test::KeyPair key = test::makeKeyPair(QDir(folder).filePath(u"keys"_s));
    // Paths with a single quote, a double quote, a space, $ and a backquote still address the right files.
    const QString source = QDir(folder).filePath(u"it's \"new\" $HOME `x`"_s);
    const QString destination = QDir(folder).filePath(u"Apps 'installed'/Auralens"_s);
    test::makeBundle(source, u"2.0"_s);
    ASSERT_TRUE(test::signBundle(source, key));
    QDir().mkpath(QFileInfo(destination).path());
    test::makeBundle(destination, u"1.0"_s);

    AppMover::ProcessControl control;
    control.signature = std::make_shared<CodeSignatureSodium>();
    control.updatePublicKey = key.publicKey;
    auto shellThat = [&](const QByteArray& behaviour) {
        control.privilegedShell = std::make_shared<PrivilegedShellPkexec>(standIn(folder, behaviour));
        return control;
    };

    // Authorised: the stand-in runs the command as pkexec would.
    EXPECT_EQ(AppMover::installWithAdministratorRights(source, destination, true, shellThat("exec \"$@\"")),
              std::nullopt);
    EXPECT_EQ(test::treeDigest(destination), test::treeDigest(source));
    const auto digest = BundleManifest::fileDigest(source, QLatin1String(AppMover::installHelper));
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 64);
    EXPECT_EQ(test::readAll(QDir(folder).filePath(u"arguments"_s)),
              "/bin/sh\n-c\n" +
                  AppMover::privilegedInstallCommand(source, destination, *digest, key.publicKey,
                                                     u"com.tonewright.Auralens"_s, u"2.0"_s)
                      .toUtf8() +
                  "\n");

    // Moving instead of copying removes the source.
    const QString moved = QDir(folder).filePath(u"moved"_s);
    EXPECT_EQ(AppMover::installWithAdministratorRights(source, moved, false, shellThat("exec \"$@\"")),
              std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(test::treeDigest(moved), test::treeDigest(destination));

    // The user dismissed the prompt: pkexec ends with 126.
    const QByteArray before = test::treeDigest(destination);
    EXPECT_EQ(AppMover::installWithAdministratorRights(moved, destination, true, shellThat("exit 126")),
              u"Canceled."_s);
    EXPECT_EQ(test::treeDigest(destination), before);

    // The command failed: its own message, or the text of the helper's status.
    EXPECT_EQ(
        AppMover::installWithAdministratorRights(
            moved, destination, true, shellThat("echo 'mktemp: failed to create directory' >&2; exit 1")),
        u"mktemp: failed to create directory"_s);
    EXPECT_EQ(AppMover::installWithAdministratorRights(moved, destination, true, shellThat("exit 5")),
              u"Unknown error."_s);
    EXPECT_EQ(
        AppMover::installWithAdministratorRights(moved, destination, true, shellThat("exit 3")),
        u"The copy of Auralens to be installed isn't signed by its developer, so it wasn't installed."_s);
    EXPECT_EQ(AppMover::installWithAdministratorRights(moved, destination, true, shellThat("exit 4")),
              u"Auralens couldn't be copied to \""_s + QFileInfo(destination).path() + u"\"."_s);

    // No pkexec on the system.
    control.privilegedShell =
        std::make_shared<PrivilegedShellPkexec>(QDir(folder).filePath(u"no-such-pkexec"_s));
    const auto error = AppMover::installWithAdministratorRights(moved, destination, true, control);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(u"no-such-pkexec"_s));
    EXPECT_EQ(test::treeDigest(destination), before);
}

} // namespace
} // namespace auralens

#endif
