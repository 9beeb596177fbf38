// The shipped program updates itself: a release bundle made by scripts/make-bundle.sh from this build,
// given a test key pair in place of the build's key (only the 64 key digits in the executable differ),
// runs from a scratch applications folder under Xvfb, finds a newer release in a feed on 127.0.0.1,
// and "Install Update" (pressed with xdotool) installs a signed archive and starts the new copy; an
// unsigned and a tampered archive are refused for their signature with the installed copy unchanged.
#ifdef AURALENS_PLATFORM_LINUX

#include "common/BundleFixtures.h"
#include "common/LocalHttpServer.h"
#include "common/TestSupport.h"

#include "platform/linux/CodeSignatureSodium.h"
#include "updates/BundleManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

const QString identifier = u"com.tonewright.Auralens"_s;

// Puts `key` in place of the build's key digits; false when the marker is not there exactly once.
bool giveKey(const QString& executable, const QByteArray& key) {
    QByteArray binary = test::readAll(executable);
    const QByteArray marker = "auralens-update-public-key:";
    const qsizetype at = binary.indexOf(marker);
    if (at < 0 || binary.indexOf(marker, at + 1) >= 0) return false;
    binary.replace(at + marker.size(), 64, key.toHex());
    QFile file(executable);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) return false;
    return file.write(binary) == binary.size();
}

bool copyTree(const QString& from, const QString& to) {
    return test::run(u"cp"_s, {u"-a"_s, u"-T"_s, from, to}).ok();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The processes whose executable is `path` (as /proc shows it).
QList<qint64> processesRunning(const QString& path) {
    QList<qint64> found;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(u"/proc/"_s + entry + u"/exe"_s).symLinkTarget() == path) found.append(pid);
    }
    return found;
}

class UpdateEndToEnd : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // One release for every suite of this fixture: making it takes a minute.
        if (key || release) return;
        if (!test::haveProgram(u"xdotool"_s) || qEnvironmentVariableIsEmpty("DISPLAY")) return;
        const QString folder = test::scratchFolder(u"release"_s);
        key = new test::KeyPair(test::makeKeyPair(QDir(folder).filePath(u"keys"_s)));
        // The release pipeline itself, on this build tree (xz at its fastest for the test).
        qputenv("XZ_OPT", "-0");
        const auto made =
            test::run(u"bash"_s,
                      {u"" AURALENS_SOURCE_DIR "/scripts/make-bundle.sh"_s, u"--build"_s,
                       u"" AURALENS_BINARY_DIR ""_s, u"--output"_s, folder, u"--version"_s, u"2.0"_s},
                      std::chrono::minutes(5));
        release = new QString;
        if (!made.ok()) {
            failure = new QString(u"make-bundle.sh failed: "_s + QString::fromUtf8(made.standardError));
            return;
        }
        *release = QDir(folder).filePath(u"Auralens"_s);
        if (!giveKey(QDir(*release).filePath(u"bin/auralens"_s), key->publicKey))
            failure = new QString(u"the key marker is not in bin/auralens exactly once"_s);
    }

    void SetUp() override {
        if (!key) GTEST_SKIP() << "needs xdotool and an X display";
        ASSERT_FALSE(failure) << failure->toStdString();
        static int count = 0;
        root = test::scratchFolder(u"e2e"_s + QString::number(++count));
        home = QDir(root).filePath(u"home"_s);
        installed = QDir(home).filePath(u"Applications/Auralens"_s);
        QDir().mkpath(QFileInfo(installed).path());
        // The installed copy is this release as version 1.0 (a copy made before the update).
        ASSERT_TRUE(copyTree(*release, installed));
        QByteArray info = test::readAll(QDir(installed).filePath(u"Info.json"_s));
        info.replace("\"2.0\"", "\"1.0\"");
        test::writeAll(QDir(installed).filePath(u"Info.json"_s), info);
        before = test::treeDigest(installed);

        for (const char* sub : {".config/Tonewright", ".local/share", ".cache", "tmp", "runtime"})
            QDir().mkpath(QDir(home).filePath(QString::fromLatin1(sub)));
        QFile::setPermissions(QDir(home).filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        test::writeAll(QDir(home).filePath(u".config/Tonewright/Auralens.json"_s),
                       "{\"updateFeedURL\": \"" + server.url(u"/files/Auralens.xml"_s).toEncoded() + "\"}");
        test::LocalHttpServer::Response feed;
        feed.body = "<VersionInfo><current>2.0</current><changes>- Signed update</changes><linux>" +
                    server.url(u"/Auralens-2.0.tar.xz"_s).toEncoded() + "</linux></VersionInfo>";
        feed.contentType = "application/xml";
        server.respond(u"/files/Auralens.xml"_s, feed);
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(10000);
        }
        for (const qint64 pid : started)
            test::run(u"kill"_s, {u"-KILL"_s, QString::number(pid)});
    }

    // Serves `bundle` (as the release archive of version 2.0).
    void serveArchive(const QString& bundle) {
        const QString folder = QFileInfo(bundle).path();
        const QString archive = QDir(folder).filePath(u"Auralens-2.0.tar.xz"_s);
        // As packArchive does, with time for a release-sized bundle on a busy machine.
        ASSERT_TRUE(test::run(u"tar"_s,
                              {u"--sort=name"_s, u"--owner=0"_s, u"--group=0"_s, u"--numeric-owner"_s,
                               u"-C"_s, folder, u"-cJf"_s, archive, u"Auralens"_s},
                              std::chrono::minutes(5))
                        .ok());
        test::LocalHttpServer::Response response;
        response.body = test::readAll(archive);
        response.contentType = "application/x-xz";
        server.respond(u"/Auralens-2.0.tar.xz"_s, response);
    }
    QString releaseCopy(const QString& name) {
        const QString bundle = QDir(root).filePath(name + u"/Auralens"_s);
        QDir().mkpath(QFileInfo(bundle).path());
        EXPECT_TRUE(copyTree(*release, bundle));
        return bundle;
    }

    // Starts the installed copy as the user would, waits for its update window and presses Return on
    // it, whose default button is "Install Update".
    void launchAndInstall() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"QT_QPA_PLATFORM"_s);
        env.insert(u"HOME"_s, home);
        env.insert(u"XDG_CONFIG_HOME"_s, QDir(home).filePath(u".config"_s));
        env.insert(u"XDG_DATA_HOME"_s, QDir(home).filePath(u".local/share"_s));
        env.insert(u"XDG_CACHE_HOME"_s, QDir(home).filePath(u".cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, QDir(home).filePath(u"runtime"_s));
        env.insert(u"TMPDIR"_s, QDir(home).filePath(u"tmp"_s));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QDir(installed).filePath(u"bin/auralens"_s), {});
        ASSERT_TRUE(app.waitForStarted(20000));

        QByteArray window;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // --all: xdotool's default takes a window matching any one of the conditions, such as
                // the first launch's settings window of the same process.
                window = test::run(u"xdotool"_s,
                                   {u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s,
                                    QString::number(app.processId()), u"--name"_s, u"^Software Update$"_s})
                             .standardOutput.split('\n')
                             .value(0)
                             .trimmed();
                return !window.isEmpty() || app.state() == QProcess::NotRunning;
            },
            90s))
            << "no update window; the program said: " << app.readAllStandardError().toStdString();
        ASSERT_FALSE(window.isEmpty()) << app.readAllStandardError().toStdString();
        // Return goes to the active window: pressed again (while nothing started) if another window of
        // the program, such as the first launch's settings window, took the focus meanwhile.
        const QString working = QDir(home).filePath(u"tmp"_s);
        for (int attempt = 0; attempt < 5 && entries(working).isEmpty(); ++attempt) {
            test::run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, QString::fromLatin1(window)});
            test::run(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"Return"_s});
            if (test::waitUntil([&] { return !entries(working).isEmpty(); }, 10s)) break;
            // Else a click on the button itself: the rightmost one of the bottom row (24 and 20 points
            // from the right and bottom edges).
            const QList<QByteArray> size =
                test::run(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, QString::fromLatin1(window)})
                    .standardOutput.split('\n');
            int width = 0, height = 0;
            for (const QByteArray& line : size) {
                if (line.startsWith("WIDTH=")) width = line.mid(6).toInt();
                if (line.startsWith("HEIGHT=")) height = line.mid(7).toInt();
            }
            test::run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::fromLatin1(window),
                                     QString::number(width - 24 - 30), QString::number(height - 20 - 14),
                                     u"click"_s, u"1"_s});
            test::waitUntil([&] { return !entries(working).isEmpty(); }, 10s);
        }
        ASSERT_FALSE(entries(working).isEmpty()) << "Install Update was not pressed; the program said: "
                                                 << app.readAllStandardError().toStdString();
    }

    // The refused cases: the running copy says why on its standard error and stays; nothing changed.
    void expectRefused() {
        QByteArray said;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                said += app.readAllStandardError();
                return said.contains("couldn't install the update");
            },
            120s))
            << said.toStdString();
        EXPECT_TRUE(said.contains(
            "The downloaded copy of Auralens isn't signed by its developer, so it wasn't installed."))
            << said.toStdString();
        EXPECT_EQ(app.state(), QProcess::Running);
        EXPECT_EQ(test::treeDigest(installed), before);
        EXPECT_EQ(QDir(QFileInfo(installed).path())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{u"Auralens"_s});
        EXPECT_EQ(QDir(QDir(home).filePath(u"tmp"_s))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
    }

    static inline test::KeyPair* key = nullptr;
    static inline QString* release = nullptr;
    static inline QString* failure = nullptr;
    test::LocalHttpServer server;
    QString root, home, installed;
    QByteArray before;
    QProcess app;
    QList<qint64> started;
};

TEST_F(UpdateEndToEnd, ASignedUpdateIsInstalledAndTheNewCopyStarts) {
    const QString fresh = releaseCopy(u"signed"_s);
    ASSERT_TRUE(test::signBundle(fresh, *key));
    const QByteArray freshDigest = test::treeDigest(fresh);
    serveArchive(fresh);
    launchAndInstall();
    if (HasFatalFailure()) return;

    // The old copy quits; the relaunch starts the installed new one.
    const QString executable = QDir(installed).filePath(u"bin/auralens"_s);
    // (The event loop keeps running: the download comes from this process's server.)
    ASSERT_TRUE(test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 360s))
        << app.readAllStandardError().toStdString()
        << "\napplications: " << entries(QFileInfo(installed).path()).join(u' ').toStdString()
        << "\nworking folders: " << entries(QDir(home).filePath(u"tmp"_s)).join(u' ').toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    ASSERT_TRUE(test::waitUntil([&] { return !processesRunning(executable).isEmpty(); }, 60s))
        << app.readAllStandardError().toStdString();
    started = processesRunning(executable);

    EXPECT_EQ(test::treeDigest(installed), freshDigest);
    EXPECT_TRUE(BundleManifest::isSigned(installed, identifier, key->publicKey, CodeSignatureSodium()));
    // Only the new bundle is left in the applications folder (the old one went to the Trash), and the
    // working folder is gone.
    EXPECT_EQ(
        QDir(QFileInfo(installed).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{u"Auralens"_s});
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return QDir(QDir(home).filePath(u"tmp"_s))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty();
        },
        10s));
    // The new copy is the one running: its own binary (2.0, the test key) from the installed place.
    EXPECT_TRUE(QFileInfo(u"/proc/"_s + QString::number(started.value(0)) + u"/exe"_s).exists());
    EXPECT_EQ(test::readAll(executable), test::readAll(QDir(fresh).filePath(u"bin/auralens"_s)));
}

// Each refused archive in a fresh account and a fresh running copy: after a refusal the window offers
// "Close" and "Download in Browser", not another install.
class UpdateEndToEndRefused : public UpdateEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpdateEndToEndRefused, ForItsSignature) {
    const std::string name = GetParam();
    const QString bundle = releaseCopy(QString::fromStdString(name).replace(u' ', u'-'));
    if (name == "signed by another key") {
        const test::KeyPair other = test::makeKeyPair(QDir(root).filePath(u"other-key"_s));
        ASSERT_TRUE(test::signBundle(bundle, other));
    } else if (name == "tampered after signing") {
        ASSERT_TRUE(test::signBundle(bundle, *key));
        QFile library(QDirIterator(QDir(bundle).filePath(u"lib"_s), QDir::Files).next());
        ASSERT_TRUE(library.open(QIODevice::Append));
        library.write("\x90");
    }
    serveArchive(bundle);
    launchAndInstall();
    if (HasFatalFailure()) return;
    expectRefused();
}

INSTANTIATE_TEST_SUITE_P(Archives, UpdateEndToEndRefused,
                         ::testing::Values("unsigned", "signed by another key", "tampered after signing"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

} // namespace
} // namespace auralens

#endif
