// The user's flow with a real file manager on the test's X server: select files, press the shortcut,
// step, change the selection, close. The panel is the in-memory one; everything else is real: the key
// grabs, the active window, the accessibility bus and the file managers themselves (Nautilus, Thunar).
#include "shell/ShellFakes.h"

#include "common/Media.h"

#include "platform/PushedFileManagerSelection.h"
#include "platform/SingleInstance.h"
#include "platform/linux/ActiveWindowMonitorX11.h"
#include "platform/linux/FileManagerIntegrationLinux.h"
#include "platform/linux/FileManagerSelectionAtspi.h"
#include "platform/linux/HotKeyServiceX11.h"
#include "platform/linux/PeerCredentialsLinux.h"
#include "platform/linux/WindowActivationX11.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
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
    // The icon view of a fresh account (GTK 3's icon container, all items on the bus), items 123 pixels
    // apart; no desktop window of its own.
    {"Nemo",
     "nemo",
     [](const QString& folder) {
         return QStringList{QStringLiteral("--no-desktop"), folder};
     },
     "^flow$",
     [](const QString&) {},
     {237, 140},
     "shift+Right",
     {237 + 2 * 123, 140}},
    // The icon view of a fresh account, items 161 pixels apart.
    {"Caja",
     "caja",
     [](const QString& folder) {
         return QStringList{QStringLiteral("--no-desktop"), folder};
     },
     "^flow$",
     [](const QString&) {},
     {234, 128},
     "shift+Right",
     {234 + 2 * 161, 128}},
};

// The account has the file-manager integration installed, as `auralens --install-file-manager-integration`
// puts it there, with the action running the auralens program of this build: Nautilus pushes its
// selection, Thunar has "Show in Auralens" with its shortcut. Both talk to the single-instance socket in
// the session's runtime folder, where the test listens as the running copy would.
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
    QString socketPath;
    QString home;
    QProcess bus;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    bool start() {
        home = QDir(scratchDirectory()).filePath(QStringLiteral("flow-home"));
        QDir().mkpath(home);
        for (const Manager& manager : managers)
            manager.prepareHome(home);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo")); // no GL under Xvfb
        const QString runtime = QDir(scratchDirectory()).filePath(QStringLiteral("flow-run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        socketPath = QDir(runtime).filePath(QStringLiteral("com.tonewright.Auralens.socket"));
        FileManagerIntegrationLinux::Environment integration;
        integration.configHome = home + QStringLiteral("/.config");
        integration.dataHome = home + QStringLiteral("/.local/share");
        // Installed where a folder's name holds one of Thunar's %-codes: the action must still run the
        // program on the selected files, and only that.
        const QString installed = QDir(scratchDirectory()).filePath(QStringLiteral("Auralens 100%F"));
        QDir().mkpath(installed);
        integration.executable = installed + QStringLiteral("/auralens");
        if (!QFile::link(QStringLiteral(AURALENS_BINARY_DIR "/src/shell/auralens"), integration.executable))
            return false;
        integration.nautilusExtension =
            QStringLiteral(AURALENS_SOURCE_DIR "/resources/file-manager/auralens_nautilus.py");
        integration.audioExtensions = {QStringLiteral("mp3"), QStringLiteral("flac")};
        if (!FileManagerIntegrationLinux(integration).install().ok) return false;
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
        // A test named after a file manager is about that one alone: the others skip before their
        // manager starts (which is most of a run's time).
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const Manager& other : managers)
            if (std::string(other.name) != manager.name && test.rfind(other.name, 0) == 0)
                GTEST_SKIP() << "about " << other.name;
        folder = QDir(QDir(scratchDirectory()).filePath(QString::fromUtf8(manager.program)))
                     .filePath(QStringLiteral("flow"));
        QDir().mkpath(folder);
        // Real audio: a file manager types files by their content, and offers an action for audio
        // files only when it sees audio (an empty file is text to it).
        for (const char* name : {"01 First.mp3", "02 Second.mp3", "03 Third.flac", "notes.txt"}) {
            const QString path = QDir(folder).filePath(QString::fromUtf8(name));
            const QString suffix = QFileInfo(path).suffix();
            if (suffix == u"txt") {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                continue;
            }
            QFile::remove(path);
            ASSERT_TRUE(
                QFile::copy(ffmpegGenerated(QStringLiteral("flow-tone.") + suffix, toneInput(0.2)), path));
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
    void type(const QString& text) { run(QStringLiteral("xdotool"), {QStringLiteral("type"), text}); }

    inline static std::unique_ptr<Session> session;
    WindowActivationX11 windows;
    QString folder;
    QProcess fileManager;
    QString window;
};

} // namespace

// The shell as the application wires it on the X server, with a recording panel, reading the file
// manager's selection through `selection`.
struct Shell {
    Shell(FileManagerSelection& selection, WindowActivationX11& windows)
        : delegate(AppDelegate::Services{f.panel, f.settings, f.defaults, hotKeys, selection, windows,
                                         monitor, nullptr},
                   (
                       f.hooks.showSettingsWindow = [] {}, f.hooks)) {}
    DelegateFixture f;
    HotKeyServiceX11 hotKeys;
    ActiveWindowMonitorX11 monitor;
    AppDelegate delegate;
};

TEST_P(FileManagerFlowX11Test, SelectionOpensFollowsStepsAndCloses) {
    const Manager& manager = GetParam();
    FileManagerSelectionAtspi selection;
    Shell shell(selection, windows);
    DelegateFixture& f = shell.f;
    AppDelegate& delegate = shell.delegate;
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
    // The first file shows while the rest is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.browseList() == two; }, 5000))
        << delegate.browseList().join(u'|').toStdString();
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

// More files than Nautilus's view shows at once: the accessibility bus sees only the items the view has
// laid out, the extension pushes them all, and the panel browses them all and follows the next change.
TEST_P(FileManagerFlowX11Test, NautilusExtensionPushesTheWholeSelection) {
    const Manager& manager = GetParam();
    if (QByteArray(manager.name) != "Nautilus") GTEST_SKIP() << "the extension is Nautilus's";
    SingleInstance instance(session->socketPath, 1000000);
    ASSERT_EQ(instance.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
    instance.setPeerProcess(&peerProcessLinux);
    FileManagerSelectionAtspi accessible;
    PushedFileManagerSelection selection(accessible);
    QObject::connect(&instance, &SingleInstance::selectionPushed, &selection,
                     &PushedFileManagerSelection::push);
    QSignalSpy pushed(&instance, &SingleInstance::selectionPushed);

    Shell shell(selection, windows);
    DelegateFixture& f = shell.f;
    AppDelegate& delegate = shell.delegate;
    ASSERT_TRUE(delegate.launchFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.hasToggleHotKey(); }, 5000));

    const QString many = QDir(folder).filePath(QStringLiteral("../many"));
    QDir().mkpath(many);
    QStringList all;
    for (int i = 0; i < 300; ++i) {
        const QString path = QDir(QDir(many).absolutePath())
                                 .filePath(QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        all << path;
    }
    auto lastPush = [&]() -> QStringList {
        return pushed.isEmpty() ? QStringList{} : pushed.last().at(1).toStringList();
    };
    // The same window goes to that folder (one window: the accessibility bus reads the active one);
    // the view may not be laid out when the keys come: select again until the push says all.
    // The path is pasted into the location field in one piece: the field completes what it is given
    // while the user types, and a completion that comes late (a loaded machine) lands between typed
    // keys and garbles the path (Nautilus does that with nothing of ours running).
    const auto inFolder = [&] {
        QProcess name;
        name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window});
        name.waitForFinished(5000);
        return name.readAllStandardOutput().trimmed() == "many";
    };
    QProcess clipboard;
    // xclip says each time it has answered a request for the clipboard (the targets, then the text).
    clipboard.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray clipboardLog;
    QObject::connect(&clipboard, &QProcess::readyRead, [&] { clipboardLog += clipboard.readAll(); });
    const auto answered = [&] { return clipboardLog.count("request number"); };
    clipboard.start(QStringLiteral("xclip"), {QStringLiteral("-verbose"), QStringLiteral("-quiet"),
                                              QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(clipboard.waitForStarted());
    clipboard.write(QDir(many).absolutePath().toUtf8());
    clipboard.closeWriteChannel();
    const auto stopClipboard = qScopeGuard([&] {
        clipboard.terminate();
        clipboard.waitForFinished(3000);
    });
    QSignalSpy focus(&accessible, &FileManagerSelection::keyboardFocusChanged);
    const auto locationHasKeyboard = [&] {
        return !focus.isEmpty() && focus.last().at(0).toLongLong() == fileManager.processId() &&
               focus.last().at(1).toBool();
    };
    bool arrived = false;
    for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
        key(QStringLiteral("ctrl+l"));
        if (!QTest::qWaitFor(locationHasKeyboard, 5000)) continue;
        key(QStringLiteral("ctrl+a"));
        const qsizetype before = answered();
        key(QStringLiteral("ctrl+v"));
        // The text is in the field once xclip has answered for it; the Return key that comes after
        // its answer reaches the field after the text.
        (void)QTest::qWaitFor([&] { return answered() >= before + 2; }, 3000);
        key(QStringLiteral("Return"));
        arrived = QTest::qWaitFor(inFolder, 15000);
    }
    ASSERT_TRUE(arrived);
    QElapsedTimer sinceSelecting;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!sinceSelecting.isValid() || sinceSelecting.hasExpired(4000)) {
                // The view takes the keys once it has the focus.
                click(manager.first);
                key(QStringLiteral("ctrl+a"));
                sinceSelecting.start();
            }
            return lastPush().size() == all.size();
        },
        30000))
        << "pushed " << lastPush().size() << " paths, " << pushed.size() << " pushes";
    EXPECT_EQ(pushed.last().at(0).toLongLong(), fileManager.processId());
    QStringList sorted = lastPush();
    sorted.sort();
    EXPECT_TRUE(sorted == all) << sorted.size() << " paths pushed";

    // What the accessibility bus alone gives: selected files of this folder, but only those the view
    // has laid out so far, and (Nautilus on GTK 4.8) counted among those only, so that the answer can
    // look complete: the push makes up the rest.
    const std::optional<FileManagerSelection::Window> active = delegate.activeFileManager();
    ASSERT_TRUE(active);
    std::optional<FileManagerSelection::Snapshot> seen;
    accessible.read(*active, [&](const FileManagerSelection::Snapshot& s) { seen = s; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 6000));
    ASSERT_FALSE(seen->paths.isEmpty());
    for (const QString& path : std::as_const(seen->paths))
        EXPECT_TRUE(all.contains(path)) << path.toStdString();
    EXPECT_LE(seen->paths.size(), all.size());

    key(QStringLiteral("shift+super+space"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.visible; }, 12000));
    QStringList browsed = delegate.browseList();
    browsed.sort();
    EXPECT_TRUE(browsed == all) << browsed.size() << " files in the browse list";

    // A new selection while the panel is open: pushed, and followed.
    pushed.clear();
    click(manager.first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastPush().size() == 1; }, 5000));
    // The clicked file was the first of the old list too: the new list tells that the panel followed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.browseList() == lastPush(); }, 5000))
        << delegate.browseList().size() << " files in the browse list";
    EXPECT_EQ(f.panel.shown.last(), lastPush().first());
    key(QStringLiteral("Escape"));
}

// While the panel is open, renaming a file in the file manager types every key into the rename field:
// the panel's keys (Space, Escape, the arrows) are released the moment the field takes the keyboard and
// taken again once the file view has it back.
TEST_P(FileManagerFlowX11Test, NautilusRenameFieldGetsTheSpaceWhileThePanelIsOpen) {
    const Manager& manager = GetParam();
    if (QByteArray(manager.name) != "Nautilus") GTEST_SKIP() << "renamed in Nautilus";
    FileManagerSelectionAtspi selection;
    Shell shell(selection, windows);
    DelegateFixture& f = shell.f;
    AppDelegate& delegate = shell.delegate;
    ASSERT_TRUE(delegate.launchFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.hasToggleHotKey(); }, 5000));
    const QString original = QDir(folder).filePath(QStringLiteral("01 First.mp3"));
    QElapsedTimer sinceSelecting;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!sinceSelecting.isValid() || sinceSelecting.hasExpired(2000)) {
                click(manager.first);
                sinceSelecting.start();
            }
            const std::optional<FileManagerSelection::Window> active = delegate.activeFileManager();
            if (!active) return false;
            auto answer = std::make_shared<std::optional<QStringList>>();
            selection.read(*active, [answer](const FileManagerSelection::Snapshot& s) { *answer = s.paths; });
            return QTest::qWaitFor([&] { return answer->has_value(); }, 5000) &&
                   **answer == QStringList{original};
        },
        20000));
    key(QStringLiteral("shift+super+space"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel.visible && delegate.hasPanelHotKeys(); }, 12000));

    key(QStringLiteral("F2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.hasPanelHotKeys(); }, 5000))
        << "the panel's keys were not released for the rename field";
    EXPECT_TRUE(f.panel.visible);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("renamed with spaces.mp3"));
    key(QStringLiteral("Return"));
    const QString renamed = QDir(folder).filePath(QStringLiteral("renamed with spaces.mp3"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(renamed); }, 5000))
        << QDir(folder).entryList(QDir::Files).join(u'|').toStdString();
    // Back in the file view: the keys are the panel's again, and Escape closes it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.hasPanelHotKeys(); }, 5000));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.panel.visible; }, 3000));
    if (QFileInfo::exists(renamed)) QFile::rename(renamed, original);
}

// The reader keeps what it found in a window (its view, where its folder shows) for the next reads of
// that window. Another window of the same file manager, and the same window gone up into a folder of the
// same name where a file of the same name sits beside the folder it came from, are read as they are now,
// never as the last read found them.
TEST_P(FileManagerFlowX11Test, ReadsTheWindowAndFolderShownNowAfterReadingAnother) {
    using namespace Qt::StringLiterals;
    const Manager& manager = GetParam();
    // Driven with Nautilus's and Thunar's keys (a second window, Alt+Up into the parent folder); Nemo
    // and Caja read through the same cache but are not driven this way yet.
    if (QByteArray(manager.name) != "Nautilus" && QByteArray(manager.name) != "Thunar")
        GTEST_SKIP() << "driven with Nautilus's and Thunar's keys";
    FileManagerSelectionAtspi selection;
    // The active window's selection now (nothing when it does not answer), sorted.
    const auto readActive = [&]() -> QStringList {
        const std::optional<WindowActivation::WindowId> active = windows.activeWindow();
        if (!active) return {};
        const FileManagerSelection::Window target{*active, windows.windowProcess(*active).value_or(0),
                                                  windows.windowClass(*active),
                                                  windows.windowInstance(*active)};
        auto answer = std::make_shared<std::optional<QStringList>>();
        selection.read(target, [answer](const FileManagerSelection::Snapshot& s) { *answer = s.paths; });
        if (!QTest::qWaitFor([&] { return answer->has_value(); }, 6000)) return {};
        QStringList paths = **answer;
        paths.sort();
        return paths;
    };
    // Selects (a click on the first item, then `keys`) again every two seconds until a read gives
    // `expected`; `onRead` may act on what a read gave.
    const auto selectUntilRead = [&](const QString& keys, const QStringList& expected,
                                     const std::function<void(const QStringList&)>& onRead = {}) {
        QElapsedTimer sinceSelecting;
        QStringList seen;
        const bool read = QTest::qWaitFor(
            [&] {
                if (!sinceSelecting.isValid() || sinceSelecting.hasExpired(2000)) {
                    click(manager.first);
                    if (!keys.isEmpty()) key(keys);
                    sinceSelecting.start();
                }
                seen = readActive();
                if (onRead && seen != expected) onRead(seen);
                return seen == expected;
            },
            40000);
        EXPECT_TRUE(read) << manager.name << " read " << seen.join(u'|').toStdString() << " instead of "
                          << expected.join(u'|').toStdString();
        return read;
    };

    // same/01 First.mp3 beside same/same/01 First.mp3: one title and one file name in both folders.
    const QString outer = QDir(QDir(folder).filePath(u"../cache/same"_s)).absolutePath();
    const QString inner = QDir(outer).filePath(u"same"_s);
    QDir().mkpath(inner);
    for (const QString& dir : {outer, inner}) {
        const QString path = QDir(dir).filePath(u"01 First.mp3"_s);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(ffmpegGenerated(u"flow-tone.mp3"_s, toneInput(0.2)), path));
    }

    // The first window, read once: its view and folder are what the reader knows.
    ASSERT_TRUE(selectUntilRead({}, {QDir(folder).filePath(u"01 First.mp3"_s)}));

    // Another window of the same program, on the inner folder.
    QProcess opener;
    opener.setProcessEnvironment(session->env);
    opener.start(QString::fromUtf8(manager.program), manager.arguments(inner));
    ASSERT_TRUE(opener.waitForStarted());
    const QString pattern = QString::fromUtf8(manager.windowName).replace(u"flow"_s, u"same"_s);
    const test::ProcessResult found =
        test::run(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, pattern},
                  std::chrono::seconds(30));
    window = QString::fromUtf8(found.standardOutput).trimmed().split(u'\n').last(); // click() clicks in it
    ASSERT_FALSE(window.isEmpty());
    test::run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window});
    const QStringList innerFile{QDir(inner).filePath(u"01 First.mp3"_s)};
    ASSERT_TRUE(selectUntilRead({}, innerFile));

    // The same window up into the outer folder, everything selected: the folder it came from and the
    // file. Read with the inner folder in mind, the file would be the inner one and the folder nothing.
    key(u"alt+Up"_s);
    QElapsedTimer sinceUp;
    sinceUp.start();
    QStringList both{inner, QDir(outer).filePath(u"01 First.mp3"_s)};
    both.sort();
    EXPECT_TRUE(selectUntilRead(u"ctrl+a"_s, both, [&](const QStringList& seen) {
        // Up once more only when the window plainly stayed (keys lost on a loaded machine).
        if (seen == innerFile && sinceUp.hasExpired(10000)) {
            key(u"alt+Up"_s);
            sinceUp.start();
        }
    }));
    opener.waitForFinished(5000);
}

// Thunar's icon view shows the accessibility bus no items; the installed action's shortcut hands the
// selection to the running copy, which opens the panel on it.
TEST_P(FileManagerFlowX11Test, ThunarActionShortcutOpensTheIconViewsSelection) {
    const Manager& manager = GetParam();
    if (QByteArray(manager.name) != "Thunar") GTEST_SKIP() << "the action is Thunar's";
    SingleInstance instance(session->socketPath, 1000000);
    instance.setPeerProcess(&peerProcessLinux);
    ASSERT_EQ(instance.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
    DelegateFixture f;
    QObject::connect(&instance, &SingleInstance::openRequested, f.delegate.get(), &AppDelegate::openFiles);
    // A file whose name is a command, for a shell that would see it unquoted (the program's path has
    // "%F" in it).
    const QString hostile = QDir(folder).filePath(QStringLiteral("04 $(cd;touch INJECTED).mp3"));
    QFile::remove(hostile);
    const auto removeHostile = qScopeGuard([&] { QFile::remove(hostile); });
    ASSERT_TRUE(QFile::copy(ffmpegGenerated(QStringLiteral("flow-tone.mp3"), toneInput(0.2)), hostile));
    const QString injected = session->home + QStringLiteral("/INJECTED");
    QFile::remove(injected);

    key(QStringLiteral("ctrl+1")); // the icon view
    QTest::qWait(1000);
    QElapsedTimer sinceAsking;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!sinceAsking.isValid() || sinceAsking.hasExpired(5000)) {
                // The audio files only: Thunar offers an action only when every selected file fits it.
                key(QStringLiteral("ctrl+s"));
                QTest::qWait(700);
                type(QStringLiteral("0*"));
                key(QStringLiteral("Return"));
                QTest::qWait(700);
                key(QStringLiteral("ctrl+alt+i"));
                sinceAsking.start();
            }
            return f.panel.visible;
        },
        20000));
    const QStringList audio{QDir(folder).filePath(QStringLiteral("01 First.mp3")),
                            QDir(folder).filePath(QStringLiteral("02 Second.mp3")),
                            QDir(folder).filePath(QStringLiteral("03 Third.flac")), hostile};
    QStringList browsed = f.delegate->browseList();
    browsed.sort();
    EXPECT_EQ(browsed, audio);
    EXPECT_FALSE(QFile::exists(injected)) << "a file name ran as a command";
}
