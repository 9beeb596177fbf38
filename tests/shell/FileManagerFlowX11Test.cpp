// The user's flow with a real file manager on the test's X server: select files in Nautilus, press the
// shortcut, step, change the selection, close. The panel is the in-memory one; everything else is
// real: the key grabs, the active window, the accessibility bus and Nautilus itself.
#include "shell/ShellFakes.h"

#include "platform/linux/ActiveWindowMonitorX11.h"
#include "platform/linux/FileManagerSelectionAtspi.h"
#include "platform/linux/HotKeyServiceX11.h"
#include "platform/linux/WindowActivationX11.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

using namespace auralens;
using namespace auralens::test;

namespace {

// Before the test main creates the application: the real X server, not the offscreen platform.
const bool onX11 = [] {
    if (qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::set<qint64> processes() {
    std::set<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok) pids.insert(pid);
    }
    return pids;
}

// Stops, by process id, what appeared since `before` and belongs to this test's own session bus: the
// file manager's helpers (accessibility bus, registry, gvfs, dconf) outlive the bus otherwise. The bus is
// the test's alone, so other test programs running meanwhile are never hit.
void stopHelpers(const std::set<qint64>& before, const QByteArray& address) {
    const QByteArray bus = "DBUS_SESSION_BUS_ADDRESS=" + address;
    for (qint64 pid : processes()) {
        if (before.count(pid) || pid == QCoreApplication::applicationPid()) continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly)) continue;
        if (environ.readAll().split('\0').contains(bus)) ::kill(pid_t(pid), SIGTERM);
    }
}

class FileManagerFlowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("nautilus")).isEmpty())
            GTEST_SKIP() << "no nautilus";
        if (!windows.isConnected() || QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "needs X and dbus-daemon (run under with-services.sh)";
        before = processes();
        folder = QDir(scratchDirectory()).filePath(QStringLiteral("flow"));
        QDir().mkpath(folder);
        // A session bus of the test's own, before anything here connects to one: the helpers that the
        // file manager and the accessibility bus start are told apart by it.
        busAddress = "unix:path=" + QDir(scratchDirectory()).filePath(QStringLiteral("flow-bus")).toUtf8();
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
        bus.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--address=") + QString::fromUtf8(busAddress),
                   QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(bus.waitForReadyRead(10000)) << "dbus-daemon did not start";
        for (const char* name : {"01 First.mp3", "02 Second.mp3", "03 Third.flac", "notes.txt"}) {
            QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString home = QDir(scratchDirectory()).filePath(QStringLiteral("flow-home"));
        QDir().mkpath(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo")); // no GL under Xvfb
        nautilus.setProcessEnvironment(env);
        nautilus.start(QStringLiteral("nautilus"), {QStringLiteral("--new-window"), folder});
        ASSERT_TRUE(nautilus.waitForStarted());
        window = run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^flow$")})
                     .split(u'\n')
                     .last();
        ASSERT_FALSE(window.isEmpty());
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }
    void TearDown() override {
        if (nautilus.state() != QProcess::NotRunning) {
            nautilus.terminate();
            if (!nautilus.waitForFinished(5000)) nautilus.kill();
        }
        if (!before.empty() && !busAddress.isEmpty()) stopHelpers(before, busAddress);
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            if (!bus.waitForFinished(5000)) bus.kill();
        }
    }
    void click(int x, int y) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }
    void key(const QString& keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }

    WindowActivationX11 windows;
    std::set<qint64> before;
    QByteArray busAddress;
    QProcess bus;
    QString folder;
    QProcess nautilus;
    QString window;
};

} // namespace

TEST_F(FileManagerFlowX11Test, NautilusSelectionOpensFollowsStepsAndCloses) {
    DelegateFixture f;
    HotKeyServiceX11 hotKeys;
    FileManagerSelectionAtspi selection;
    ActiveWindowMonitorX11 monitor;
    f.hooks.showSettingsWindow = [] {};
    AppDelegate delegate(
        AppDelegate::Services{f.panel, f.settings, f.defaults, hotKeys, selection, windows, monitor, nullptr},
        f.hooks);
    ASSERT_TRUE(delegate.launchFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.hasToggleHotKey(); }, 5000))
        << "Nautilus is not active";

    // Grid view of a fresh account: click the first item, extend to the second.
    click(280, 150);
    key(QStringLiteral("shift+Right"));
    // Nautilus updates its accessible selection a moment after the keys; a cold start (fresh bus, fresh
    // account) takes longer. Read it until both items are there, as the shortcut would.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<FileManagerSelection::Window> manager = delegate.activeFileManager();
            if (!manager) return false;
            std::optional<int> count;
            selection.read(*manager,
                           [&](const FileManagerSelection::Snapshot& s) { count = int(s.paths.size()); });
            return QTest::qWaitFor([&] { return count.has_value(); }, 3000) && count == 2;
        },
        10000))
        << "Nautilus did not select the two items";

    QElapsedTimer timer;
    timer.start();
    key(QStringLiteral("shift+super+space"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.visible; }, 12000));
    const qint64 openMs = timer.elapsed();
    const QStringList two{QDir(folder).filePath(QStringLiteral("01 First.mp3")),
                          QDir(folder).filePath(QStringLiteral("02 Second.mp3"))};
    EXPECT_EQ(delegate.browseList(), two);
    EXPECT_EQ(f.panel.shown.last(), two[0]);

    // The arrows step (they are ours while the panel is open).
    key(QStringLiteral("Right"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.shown.last() == two[1]; }, 3000));

    // Clicking the third item in Nautilus: the panel follows.
    timer.restart();
    click(280 + 2 * 152, 150);
    const QString third = QDir(folder).filePath(QStringLiteral("03 Third.flac"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.shown.last() == third; }, 5000));
    const qint64 followMs = timer.elapsed();
    EXPECT_EQ(delegate.browseList(), QStringList{third});

    key(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.panel.visible; }, 3000));
    EXPECT_FALSE(delegate.hasPanelHotKeys());

    std::printf("figures: shortcut to selection shown %lld ms, follow %lld ms\n", openMs, followMs);
    RecordProperty("openMs", int(openMs));
    RecordProperty("followMs", int(followMs));
}
