// The user's flow with a real file manager on the test's X server: select files, press the shortcut,
// step, change the selection, close. The panel is the in-memory one; everything else is real: the key
// grabs, the active window, the accessibility bus and the file managers themselves (Nautilus, Thunar).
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

// What differs between the file managers: how to start one on a folder in a fresh account, its window,
// and where its items sit (window coordinates) in the view the test uses.
struct Manager {
    const char* name;
    const char* program;
    QStringList (*arguments)(const QString& folder);
    const char* windowName; // xdotool's --name pattern
    void (*prepareHome)(const QString& home);
    QPoint first;       // clicked to select the first item
    const char* extend; // the key that adds the second item
    QPoint third;       // clicked while the panel is open
};

void PrintTo(const Manager& manager, std::ostream* out) {
    *out << manager.name;
}

const Manager managers[] = {
    // Grid view of a fresh account, items 152 pixels apart.
    {"Nautilus",
     "nautilus",
     [](const QString& folder) {
         return QStringList{QStringLiteral("--new-window"), folder};
     },
     "^flow$",
     [](const QString&) {},
     {280, 150},
     "shift+Right",
     {280 + 2 * 152, 150}},
    // The list view (the icon view exposes no items), set in the account's settings, which the settings
    // daemon started on the test's bus reads; rows 28 pixels apart under the location bar.
    {"Thunar",
     "thunar",
     [](const QString& folder) { return QStringList{folder}; },
     "^flow - Thunar$",
     [](const QString& home) {
         const QString channels = home + QStringLiteral("/.config/xfce4/xfconf/xfce-perchannel-xml");
         QDir().mkpath(channels);
         QFile file(channels + QStringLiteral("/thunar.xml"));
         if (file.open(QIODevice::WriteOnly))
             file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<channel name=\"thunar\" version=\"1.0\">\n"
                        "  <property name=\"last-view\" type=\"string\" value=\"ThunarDetailsView\"/>\n"
                        "</channel>\n");
     },
     {240, 142},
     "shift+Down",
     {240, 142 + 2 * 28}},
};

// One fresh account and one session bus for the whole suite, before anything here connects to a bus:
// the accessibility bus that the first file manager starts serves the next ones too, as on a desktop.
// The file managers and everything the bus starts for them (settings daemon, accessibility bus,
// virtual file systems) read and write in the fresh account, never in the user's; the helpers are
// told apart from other programs' by the bus and stopped with it.
// The process's first session-bus connection must be to this bus (Qt keeps its first one): ctest runs
// every test in a process of its own; a whole-binary run needs --gtest_filter='*FileManagerFlow*', as the
// tray test before it connects Qt to the outer bus.
struct Session {
    std::set<qint64> before = processes();
    QByteArray busAddress;
    QProcess bus;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    bool start() {
        const QString home = QDir(scratchDirectory()).filePath(QStringLiteral("flow-home"));
        QDir().mkpath(home);
        for (const Manager& manager : managers)
            manager.prepareHome(home);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo")); // no GL under Xvfb
        busAddress = "unix:path=" + QDir(scratchDirectory()).filePath(QStringLiteral("flow-bus")).toUtf8();
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(busAddress));
        bus.setProcessEnvironment(env);
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--address=") + QString::fromUtf8(busAddress),
                   QStringLiteral("--print-address=1")});
        return bus.waitForStarted() && bus.waitForReadyRead(10000);
    }
    ~Session() {
        stopHelpers(before, busAddress);
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            if (!bus.waitForFinished(5000)) bus.kill();
        }
    }
};

class FileManagerFlowX11Test : public ::testing::TestWithParam<Manager> {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        session = std::make_unique<Session>();
        if (!session->start()) session.reset();
    }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override {
        const Manager& manager = GetParam();
        if (QStandardPaths::findExecutable(QString::fromUtf8(manager.program)).isEmpty())
            GTEST_SKIP() << "no " << manager.program;
        if (!windows.isConnected() || !session)
            GTEST_SKIP() << "needs X and dbus-daemon (run under with-services.sh)";
        folder = QDir(QDir(scratchDirectory()).filePath(QString::fromUtf8(manager.program)))
                     .filePath(QStringLiteral("flow"));
        QDir().mkpath(folder);
        for (const char* name : {"01 First.mp3", "02 Second.mp3", "03 Third.flac", "notes.txt"}) {
            QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        fileManager.setProcessEnvironment(session->env);
        fileManager.start(QString::fromUtf8(manager.program), manager.arguments(folder));
        ASSERT_TRUE(fileManager.waitForStarted());
        window = run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QString::fromUtf8(manager.windowName)})
                     .split(u'\n')
                     .last();
        ASSERT_FALSE(window.isEmpty());
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }
    void TearDown() override {
        if (fileManager.state() != QProcess::NotRunning) {
            fileManager.terminate();
            if (!fileManager.waitForFinished(5000)) fileManager.kill();
        }
    }
    void click(QPoint at) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
             QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    void key(const QString& keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }

    inline static std::unique_ptr<Session> session;
    WindowActivationX11 windows;
    QString folder;
    QProcess fileManager;
    QString window;
};

} // namespace

TEST_P(FileManagerFlowX11Test, SelectionOpensFollowsStepsAndCloses) {
    const Manager& manager = GetParam();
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
        << manager.name << " is not active";

    // The file manager updates its accessible selection a moment after the keys; a cold start (fresh
    // bus, fresh account) takes longer, and a click that comes before the view has laid its items out
    // selects nothing: select again while the selection read back is not the two items.
    QElapsedTimer sinceSelecting;
    std::optional<int> count;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!sinceSelecting.isValid() || sinceSelecting.hasExpired(2000)) {
                click(manager.first);
                key(QString::fromUtf8(manager.extend));
                sinceSelecting.start();
            }
            const std::optional<FileManagerSelection::Window> active = delegate.activeFileManager();
            if (!active) return false;
            // A read that times out here may still answer later: its answer has a place of its own.
            auto answer = std::make_shared<std::optional<int>>();
            selection.read(*active, [answer](const FileManagerSelection::Snapshot& s) {
                *answer = int(s.paths.size());
            });
            const bool answered = QTest::qWaitFor([&] { return answer->has_value(); }, 5000);
            count = *answer;
            return answered && count == 2;
        },
        20000))
        << manager.name << " did not select the two items (read " << count.value_or(-1) << ")";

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

    // Clicking the third item in the file manager: the panel follows.
    timer.restart();
    click(manager.third);
    const QString third = QDir(folder).filePath(QStringLiteral("03 Third.flac"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.shown.last() == third; }, 5000));
    const qint64 followMs = timer.elapsed();
    EXPECT_EQ(delegate.browseList(), QStringList{third});

    key(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.panel.visible; }, 3000));
    EXPECT_FALSE(delegate.hasPanelHotKeys());

    std::printf("figures (%s): shortcut to selection shown %lld ms, follow %lld ms\n", manager.name, openMs,
                followMs);
    RecordProperty("openMs", int(openMs));
    RecordProperty("followMs", int(followMs));
}

INSTANTIATE_TEST_SUITE_P(Managers, FileManagerFlowX11Test, ::testing::ValuesIn(managers),
                         [](const ::testing::TestParamInfo<Manager>& info) {
                             return std::string(info.param.name);
                         });
