// The installer end to end against a local HTTP server: real archives made by our scripts, a key
// pair made for the run, libarchive and libsodium, a temporary "Applications" folder; the relaunch
// and the quit are recorded instead of run.
#ifdef AURALENS_PLATFORM_LINUX

#include "common/BundleFixtures.h"
#include "common/LocalHttpServer.h"
#include "common/QtPrinters.h"
#include "common/ScratchMount.h"
#include "common/TestSupport.h"

#include "platform/linux/ArchiveLibarchive.h"
#include "platform/linux/BundleSwapLinux.h"
#include "platform/linux/CodeSignatureSodium.h"
#include "platform/linux/PrivilegedShellPkexec.h"
#include "updates/AppMover.h"
#include "updates/BundleManifest.h"
#include "updates/UpdateInstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

#include <gtest/gtest.h>

namespace auralens {

void PrintTo(const UpdateInstaller::State& state, std::ostream* out) {
    *out << "State(" << int(state.kind) << ", " << state.received << ", " << state.total << ", \""
         << state.message.toStdString() << "\")";
}

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using State = UpdateInstaller::State;

const QString notSigned =
    u"The downloaded copy of Auralens isn't signed by its developer, so it wasn't installed."_s;
const QString notNewer = u"The downloaded copy of Auralens isn't newer than this one."_s;
const QString cannotOpen = u"The downloaded archive can't be opened."_s;
const QString noAuralens = u"The downloaded archive doesn't contain Auralens."_s;
const QString insecure = u"The update's download address isn't secure, so it wasn't downloaded."_s;

QString freshFolder(const QString& name) {
    static int count = 0;
    const QString path = QDir(test::scratchDirectory()).filePath(name + QString::number(++count));
    QDir().mkpath(path);
    return path;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

class UpdateInstallerTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { key = new test::KeyPair(test::makeKeyPair(freshFolder(u"keys"_s))); }

    void SetUp() override {
        ASSERT_EQ(key->publicKey.size(), 32);
        root = freshFolder(u"installer"_s);
        // The Trash of this run, not the user's.
        qputenv("XDG_DATA_HOME", QDir(root).filePath(u"data"_s).toUtf8());
        QDir().mkpath(QDir(root).filePath(u"data"_s));
        applications = QDir(root).filePath(u"Applications"_s);
        installed = QDir(applications).filePath(u"Auralens"_s);
        temporary = QDir(root).filePath(u"tmp"_s);
        releases = QDir(root).filePath(u"releases"_s);
        QDir().mkpath(temporary);
        QDir().mkpath(releases);
        sentinel = QDir(root).filePath(u"sentinel"_s);
        test::writeAll(sentinel, "untouched");
        test::makeBundle(installed, u"1.0"_s);
        installedDigest = test::treeDigest(installed);
    }

    UpdateInstaller::Environment environment() {
        UpdateInstaller::Environment env;
        env.installedBundle = installed;
        env.identifier = u"com.tonewright.Auralens"_s;
        env.runningVersion = u"1.0"_s;
        env.updatePublicKey = key->publicKey;
        env.signature = std::make_shared<CodeSignatureSodium>();
        env.archive = std::make_shared<ArchiveLibarchive>();
        env.swap = std::make_shared<BundleSwapLinux>();
        env.privilegedShell = std::make_shared<PrivilegedShellPkexec>(QDir(root).filePath(u"no-pkexec"_s));
        env.temporaryDirectory = temporary;
        env.limits = {64 << 20, 1000};
        env.isWritable = [](const QString& path) { return QFileInfo(path).isWritable(); };
        env.startDetached = [this](const QString& program, const QStringList& arguments) {
            launched.append(QStringList{program} + arguments);
            return true;
        };
        env.terminate = [this] { ++terminated; };
        env.processId = 4242;
        return env;
    }

    // A small signed release archive served at /Auralens.tar.xz; `prepare` may change the bundle
    // after signing.
    QString release(const QString& version, const std::function<void(const QString& bundle)>& prepare = {},
                    const QString& identifier = u"com.tonewright.Auralens"_s,
                    const test::KeyPair* signer = nullptr) {
        const QString folder = freshFolder(u"release"_s);
        const QString bundle = QDir(folder).filePath(u"Auralens"_s);
        test::makeBundle(bundle, version, identifier);
        EXPECT_TRUE(test::signBundle(bundle, signer ? *signer : *key));
        if (prepare) prepare(bundle);
        lastArchive = QDir(folder).filePath(u"Auralens.tar.xz"_s);
        EXPECT_TRUE(test::packArchive(folder, u"Auralens"_s, lastArchive));
        serve(test::readAll(lastArchive));
        return bundle;
    }
    void serve(const QByteArray& body, test::LocalHttpServer::Response response = {}) {
        response.body = body;
        response.contentType = "application/x-xz";
        server.respond(u"/Auralens.tar.xz"_s, response);
    }
    UpdateInfo info(const QUrl& url) {
        UpdateInfo info;
        info.releases.append({u"2.0"_s, std::nullopt, u"- Better"_s});
        info.downloadURL = url;
        return info;
    }
    UpdateInfo served() { return info(server.url(u"/Auralens.tar.xz"_s)); }

    // Runs one attempt to its end; returns the states it went through.
    QList<State> runToEnd(UpdateInstaller& installer) {
        QList<State> states;
        const auto connection = QObject::connect(&installer, &UpdateInstaller::stateChanged,
                                                 [&](const State& s) { states.append(s); });
        installer.start();
        EXPECT_TRUE(test::waitUntil(
            [&] { return installer.state().kind == State::Kind::failed || terminated > 0; }, 120s));
        QObject::disconnect(connection);
        return states;
    }

    // Nothing changed: the installed bundle byte for byte, nothing left in the temporary folder,
    // nothing new beside the working folders, nothing relaunched.
    void expectUntouched() {
        EXPECT_EQ(test::treeDigest(installed), installedDigest);
        EXPECT_EQ(entries(temporary), QStringList());
        EXPECT_EQ(entries(applications), QStringList{u"Auralens"_s});
        EXPECT_EQ(test::readAll(sentinel), "untouched");
        EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath(u"data/Trash"_s)));
        EXPECT_EQ(terminated, 0);
        EXPECT_TRUE(launched.isEmpty());
    }

    static test::KeyPair* key;
    test::LocalHttpServer server;
    QString root, applications, installed, temporary, releases, sentinel, lastArchive;
    QByteArray installedDigest;
    QList<QStringList> launched;
    int terminated = 0;
};

test::KeyPair* UpdateInstallerTest::key = nullptr;

TEST_F(UpdateInstallerTest, ASignedBundleMadeByOurScriptsReplacesTheInstalledOneAndRelaunches) {
    // The real thing: the bundle script packs the build's executables with their private libraries.
    QProcess script;
    auto processEnvironment = QProcessEnvironment::systemEnvironment();
    processEnvironment.insert(u"AURALENS_SIGNING_KEY_FILE"_s, key->secretKeyFile);
    processEnvironment.insert(u"XZ_OPT"_s, u"-0 -T2"_s);
    script.setProcessEnvironment(processEnvironment);
    script.start(u"" AURALENS_SOURCE_DIR "/scripts/make-bundle.sh"_s,
                 {u"--build"_s, u"" AURALENS_BINARY_DIR ""_s, u"--output"_s, releases, u"--version"_s,
                  u"99.0"_s, u"--sign"_s});
    ASSERT_TRUE(script.waitForFinished(600000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const QString archive = QDir(releases).filePath(u"Auralens-99.0-x86_64.tar.xz"_s);
    const QString made = QDir(releases).filePath(u"Auralens"_s);
    ASSERT_TRUE(QFileInfo::exists(archive));
    ASSERT_TRUE(
        BundleManifest::isSigned(made, u"com.tonewright.Auralens"_s, key->publicKey, CodeSignatureSodium()));
    serve(test::readAll(archive));

    auto env = environment();
    env.limits = {}; // the real bundle is larger than the small limits of the attack tests
    UpdateInstaller installer(served(), env);
    const auto states = runToEnd(installer);
    ASSERT_EQ(installer.state().kind, State::Kind::installing) << installer.state().message.toStdString();

    // Progress went from nothing through the whole size, then installing.
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), State::downloading(0, 0));
    const qint64 size = QFileInfo(archive).size();
    EXPECT_TRUE(states.contains(State::downloading(size, size)));
    EXPECT_EQ(states.last(), State::installing());

    // The installed bundle is now the release, the old one is in this run's Trash.
    EXPECT_EQ(test::treeDigest(installed), test::treeDigest(made));
    EXPECT_EQ(test::treeDigest(QDir(root).filePath(u"data/Trash/files/Auralens"_s)), installedDigest);
    EXPECT_EQ(entries(temporary), QStringList());
    EXPECT_EQ(entries(applications), QStringList{u"Auralens"_s});

    // Relaunch: one detached shell line that waits for this process, then starts the new executable.
    EXPECT_EQ(terminated, 1);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].mid(0, 2), (QStringList{u"/bin/sh"_s, u"-c"_s}));
    const QString executable = AppMover::executableOf(installed);
    EXPECT_TRUE(launched[0][2].startsWith(u"while kill -0 4242 2>/dev/null; do sleep 0.2; done; '"_s +
                                          executable + u"'"_s));

    // The moved bundle runs from its new place with its own libraries.
    const auto ldd = test::run(u"ldd"_s, {executable});
    EXPECT_TRUE(ldd.standardOutput.contains(QByteArray(QFile::encodeName(installed) + "/bin/../lib/libtag")))
        << ldd.standardOutput.toStdString();
    const QString sample = u"" AURALENS_BINARY_DIR "/sample/auralens-sample.mp3"_s;
    if (executable.endsWith(u"auralens-cli"_s) && QFileInfo::exists(sample)) {
        const auto info = test::run(executable, {u"info"_s, u"--no-loudness"_s, sample});
        EXPECT_TRUE(info.ok()) << info.standardError.toStdString();
        EXPECT_TRUE(info.standardOutput.contains("Sample"));
    }
}

TEST_F(UpdateInstallerTest, ProgressWithoutALengthAndCancelMidDownload) {
    release(u"2.0"_s);
    QByteArray body = test::readAll(lastArchive);
    body += QByteArray(200000, '\0'); // large enough to stall in the middle

    // No length: the total stays 0.
    test::LocalHttpServer::Response noLength;
    noLength.omitLength = true;
    noLength.stallAfter = 1000;
    serve(body, noLength);
    {
        UpdateInstaller installer(served(), environment());
        installer.start();
        ASSERT_TRUE(test::waitUntil([&] { return installer.state() == State::downloading(1000, 0); }))
            << testing::PrintToString(installer.state());
        ASSERT_FALSE(installer.folder().isEmpty());
        EXPECT_EQ(QFileInfo(installer.folder()).permissions() & 0x0077, 0) << "the working folder is private";
        installer.cancel();
        EXPECT_EQ(installer.state(), State::idle());
    }
    expectUntouched();

    // With a length: received of total; a cancel stops it, removes the folder, and a new start works.
    test::LocalHttpServer::Response stalled;
    stalled.stallAfter = 5000;
    serve(body, stalled);
    UpdateInstaller installer(served(), environment());
    installer.start();
    ASSERT_TRUE(test::waitUntil([&] { return installer.state() == State::downloading(5000, body.size()); }));
    const QString folder = installer.folder();
    EXPECT_TRUE(QFileInfo::exists(folder));
    installer.cancel();
    EXPECT_EQ(installer.state(), State::idle());
    EXPECT_FALSE(QFileInfo::exists(folder));
    test::spinFor(200ms);
    EXPECT_EQ(installer.state(), State::idle());
    expectUntouched();

    // A server that never answers: cancel still works.
    test::LocalHttpServer::Response hang;
    hang.hang = true;
    serve(body, hang);
    installer.start();
    ASSERT_EQ(installer.state(), State::downloading(0, 0));
    test::spinFor(300ms);
    installer.cancel();
    EXPECT_EQ(installer.state(), State::idle());
    expectUntouched();
}

TEST_F(UpdateInstallerTest, EveryAttackIsRefusedWithNothingChanged) {
    const auto other = test::makeKeyPair(freshFolder(u"otherkey"_s));
    struct Case {
        const char* name;
        std::function<UpdateInfo(UpdateInstallerTest&)> setUp;
        QString expected; // empty: any failure text
        std::function<void(UpdateInstaller::Environment&)> adjust = {};
    };
    auto hostile = [](const QString& kind, QStringList args = {}) {
        return [kind, args](UpdateInstallerTest& t) {
            const QString archive = QDir(freshFolder(u"hostile"_s)).filePath(u"a.tar.xz"_s);
            EXPECT_TRUE(test::hostileArchive(kind, archive, args));
            t.serve(test::readAll(archive));
            return t.served();
        };
    };
    auto signedRelease = [](const char* version, std::function<void(const QString&)> prepare = {},
                            QString identifier = u"com.tonewright.Auralens"_s,
                            const test::KeyPair* signer = nullptr) {
        return [=](UpdateInstallerTest& t) {
            t.release(QString::fromLatin1(version), prepare, identifier, signer);
            return t.served();
        };
    };
    const std::vector<Case> cases{
        {"tampered file",
         signedRelease(
             "2.0",
             [](const QString& b) { test::writeAll(b + u"/bin/auralens"_s, "#!/bin/sh\nrm -rf ~\n"); }),
         notSigned},
        {"extra file",
         signedRelease("2.0", [](const QString& b) { test::writeAll(b + u"/lib/evil.so"_s, "x"); }),
         notSigned},
        {"removed file",
         signedRelease("2.0", [](const QString& b) { QFile::remove(b + u"/lib/libauralens.so.1.0"_s); }),
         notSigned},
        {"signed by another key", signedRelease("2.0", {}, u"com.tonewright.Auralens"_s, &other), notSigned},
        {"no update public key in this build", signedRelease("2.0"), notSigned,
         [](UpdateInstaller::Environment& env) { env.updatePublicKey.clear(); }},
        {"older version", signedRelease("0.9"), notNewer},
        {"equal version", signedRelease("1.0.0"), notNewer},
        {"another identifier", signedRelease("2.0", {}, u"com.example.Other"_s), noAuralens},
        {"../../evil", hostile(u"dotdot"_s), cannotOpen},
        {"absolute path",
         [hostile](UpdateInstallerTest& t) {
             return hostile(u"absolute"_s, {QDir(t.root).filePath(u"evil"_s)})(t);
         },
         cannotOpen},
        {"symlink to /etc/passwd, then a write", hostile(u"symlink-write"_s, {u"/etc/passwd"_s}), cannotOpen},
        {"symlink out, then a write",
         [hostile](UpdateInstallerTest& t) { return hostile(u"symlink-write"_s, {t.sentinel})(t); },
         cannotOpen},
        {"relative symlink out", hostile(u"symlink-write"_s, {u"../../../sentinel"_s}), cannotOpen},
        {"symlink chain out", hostile(u"symlink-chain"_s), cannotOpen},
        {"hard link out",
         [hostile](UpdateInstallerTest& t) { return hostile(u"hardlink"_s, {t.sentinel})(t); }, cannotOpen},
        {"device file", hostile(u"device"_s), cannotOpen},
        {"zip bomb", hostile(u"bomb"_s, {u"100"_s}), cannotOpen},
        {"too many entries", hostile(u"entries"_s, {u"1200"_s}), cannotOpen},
        {"not an archive", hostile(u"garbage"_s), cannotOpen},
        {"truncated download",
         [](UpdateInstallerTest& t) {
             t.release(u"2.0"_s);
             test::LocalHttpServer::Response r;
             r.truncate = true;
             t.serve(test::readAll(t.lastArchive), r);
             return t.served();
         },
         {}},
        {"HTTP 404", [](UpdateInstallerTest& t) { return t.info(t.server.url(u"/missing.tar.xz"_s)); },
         u"not found"_s},
        {"HTTP 500",
         [](UpdateInstallerTest& t) {
             t.server.respond(u"/broken"_s, {500, "oops"});
             return t.info(t.server.url(u"/broken"_s));
         },
         u"internal server error"_s},
        {"file: URL", [](UpdateInstallerTest& t) { return t.info(QUrl::fromLocalFile(t.sentinel)); },
         insecure},
        {"plain http to another host",
         [](UpdateInstallerTest& t) { return t.info(QUrl(u"http://example.invalid/a.tar.xz"_s)); }, insecure},
        {"ftp: URL", [](UpdateInstallerTest& t) { return t.info(QUrl(u"ftp://127.0.0.1/a.tar.xz"_s)); },
         insecure},
        {"larger than allowed",
         [](UpdateInstallerTest& t) {
             t.release(u"2.0"_s);
             return t.served();
         },
         u"The update is larger than expected, so it wasn't installed."_s,
         [](UpdateInstaller::Environment& env) { env.maximumDownloadBytes = 100; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launched.clear();
        terminated = 0;
        const UpdateInfo offered = c.setUp(*this);
        auto env = environment();
        if (c.adjust) c.adjust(env);
        UpdateInstaller installer(offered, env);
        runToEnd(installer);
        EXPECT_EQ(installer.state().kind, State::Kind::failed);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(installer.state().message, c.expected);
        }
        EXPECT_FALSE(installer.state().message.isEmpty());
        EXPECT_TRUE(installer.folder().isEmpty());
        expectUntouched();
        EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath(u"evil"_s)));
        EXPECT_FALSE(QFileInfo::exists(u"/evil"_s));
    }
}

TEST_F(UpdateInstallerTest, AFolderTheUserCannotWriteTakesTheAdministratorPath) {
    release(u"2.0"_s);
    const QString standIn = QDir(root).filePath(u"pkexec"_s);
    auto writeStandIn = [&](const QByteArray& behaviour) {
        test::writeAll(standIn, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n" +
                                    behaviour + "\n");
        QFile::setPermissions(standIn,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    auto env = environment();
    env.isWritable = [this](const QString& path) { return !path.startsWith(applications); };
    env.privilegedShell = std::make_shared<PrivilegedShellPkexec>(standIn);

    // The prompt dismissed: "Canceled.", nothing changed.
    writeStandIn("exit 126");
    {
        UpdateInstaller installer(served(), env);
        runToEnd(installer);
        EXPECT_EQ(installer.state(), State::failed(u"Canceled."_s));
        expectUntouched();
    }
    // The command copies the release's install helper out of the user's reach and runs it on the
    // unpacked bundle (root-owned results and a change under the prompt: AdministratorInstallTest).
    const QByteArray arguments = test::readAll(QDir(root).filePath(u"arguments"_s));
    EXPECT_TRUE(arguments.startsWith("/bin/sh\n-c\nset -e; umask 022; h=$(mktemp -d); "))
        << arguments.toStdString();
    EXPECT_TRUE(arguments.contains("/libexec/auralens-install-helper' \"$h/helper\"; [ \"$(sha256sum"));
    EXPECT_TRUE(arguments.contains(QByteArray(" install '" + QFile::encodeName(temporary))));
    EXPECT_TRUE(
        arguments.contains(QByteArray("' '" + QFile::encodeName(installed) + "' '" + key->publicKey.toHex() +
                                      "' 'com.tonewright.Auralens' '2.0'\n")));

    // Granted: the stand-in runs the command, the release replaces the installed bundle.
    writeStandIn("exec \"$@\"");
    UpdateInstaller installer(served(), env);
    runToEnd(installer);
    EXPECT_EQ(installer.state(), State::installing()) << installer.state().message.toStdString();
    EXPECT_TRUE(BundleManifest::isSigned(installed, u"com.tonewright.Auralens"_s, key->publicKey,
                                         CodeSignatureSodium()));
    EXPECT_EQ(entries(temporary), QStringList());
    EXPECT_EQ(terminated, 1);
}

// The applications folder on a small file system, filled to several levels: the staging copy fails
// part way (the old bundle stays and works, nothing is left beside it) or everything fits.
TEST_F(UpdateInstallerTest, AFullDiskLeavesTheOldBundleWorking) {
    auto mount = test::ScratchMount::tmpfs(24 << 10);
    if (!mount.available()) GTEST_SKIP() << "needs root for a small tmpfs";
    applications = mount.path();
    installed = mount.filePath(u"Auralens"_s);
    test::makeBundle(installed, u"1.0"_s);
    installedDigest = test::treeDigest(installed);
    const QString bundle = release(u"2.0"_s);
    const qint64 size =
        test::run(u"du"_s, {u"-sb"_s, bundle}).standardOutput.split('\t').value(0).toLongLong();
    ASSERT_GT(size, 0);
    const QString filler = mount.filePath(u".filler"_s);
    for (const qint64 free : {qint64(0), qint64(64 << 10), size / 3, size - 8192}) {
        SCOPED_TRACE(free);
        QStorageInfo storage(applications);
        const qint64 fill = storage.bytesAvailable() - free;
        if (fill > 0) {
            ASSERT_TRUE(test::run(u"fallocate"_s, {u"-l"_s, QString::number(fill), filler}).ok());
        }
        UpdateInstaller installer(served(), environment());
        runToEnd(installer);
        QFile::remove(filler);
        EXPECT_EQ(installer.state(),
                  State::failed(u"Auralens couldn't be copied to \""_s + applications + u"\"."_s));
        expectUntouched();
        EXPECT_EQ(test::run(QDir(installed).filePath(u"bin/auralens"_s), {}).standardOutput,
                  "auralens 1.0\n");
    }
    // With room enough it installs.
    UpdateInstaller installer(served(), environment());
    runToEnd(installer);
    EXPECT_EQ(installer.state(), State::installing()) << installer.state().message.toStdString();
    EXPECT_EQ(test::run(QDir(installed).filePath(u"bin/auralens"_s), {}).standardOutput, "auralens 2.0\n");
}

TEST_F(UpdateInstallerTest, WithoutADownloadNothingStartsAndAFailedAttemptCanBeRepeated) {
    UpdateInfo none;
    none.releases.append({u"2.0"_s, std::nullopt, {}});
    UpdateInstaller idle(none, environment());
    idle.start();
    EXPECT_EQ(idle.state(), State::idle());
    EXPECT_EQ(entries(temporary), QStringList());

    UpdateInstaller installer(info(server.url(u"/Auralens.tar.xz"_s)), environment());
    runToEnd(installer);
    EXPECT_EQ(installer.state(), State::failed(u"not found"_s));
    release(u"2.0"_s);
    runToEnd(installer);
    EXPECT_EQ(installer.state(), State::installing()) << installer.state().message.toStdString();
    EXPECT_EQ(terminated, 1);
}

} // namespace
} // namespace auralens

#endif
