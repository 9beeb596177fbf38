// The user's flow on a Wayland session, end to end: a headless compositor (sway on wlroots' headless
// backend), the real Nautilus (GTK 4, native Wayland), the real auralens, a private session bus and
// accessibility bus. Keys and clicks come through a virtual keyboard and pointer (wayland-input); what
// the panel shows is read over the accessibility bus, as an assistive technology reads it; screenshots
// come from grim.
//
// The compositor refuses to run as root, so when the test runs as root the whole scene runs as a
// throw-away user that the test creates and removes; everything in the scene belongs to that user, as
// on a desktop (the key binding's `auralens --show-selection` must reach the running copy's socket).
#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace auralens::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int outputWidth = 1280;
constexpr int outputHeight = 800;

QString auralensBinary() {
    return QStringLiteral(AURALENS_BINARY_DIR "/src/shell/auralens");
}

// Runs to the end and gives the exit status (-1 when it could not run).
int runToEnd(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return -1;
    if (output) *output = QString::fromUtf8(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QList<pid_t> processesOf(uid_t uid) {
    QList<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toLongLong(&ok));
        if (!ok) continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Uid:") && line.simplified().split(' ').value(1).toUInt() == uid) pids << pid;
    }
    return pids;
}

// A line-by-line conversation with a helper of the scene (wayland-input, the accessibility reader).
struct Conversation {
    QProcess process;
    QString ask(const QString& line, int timeoutMs = 30000) {
        process.write(line.toUtf8() + '\n');
        return answer(timeoutMs);
    }
    QString answer(int timeoutMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine()) {
            if (timer.hasExpired(timeoutMs) || process.state() == QProcess::NotRunning) return {};
            process.waitForReadyRead(50);
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
};

// The scene: one user, one session bus, one compositor, one keyboard and pointer, one reader.
struct Scene {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/auralens-wayland-scene-XXXXXX")};
    QString root;
    QString home;
    QString runtime;
    QString user; // the throw-away account, empty when the test is not root
    uid_t uid = 0;
    gid_t gid = 0;
    QProcessEnvironment env;
    QProcess bus;
    QProcess sway;
    Conversation input;
    Conversation reader;
    QString why; // why the scene did not come up

    bool asRoot() const { return !user.isEmpty(); }

    // `program` as the scene's user with the scene's environment (and nothing of the test's).
    void startAs(QProcess& process, const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& extra = {}) {
        QProcessEnvironment all = env;
        for (const QString& key : extra.keys())
            all.insert(key, extra.value(key));
        process.setWorkingDirectory(home);
        if (!asRoot()) {
            process.setProcessEnvironment(all);
            process.start(program, arguments);
            return;
        }
        QStringList wrapped{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                            QStringLiteral("--clear-groups"), QStringLiteral("env"), QStringLiteral("-i")};
        for (const QString& key : all.keys())
            wrapped << key + u'=' + all.value(key);
        wrapped << program << arguments;
        process.setProcessEnvironment(QProcessEnvironment());
        process.start(QStringLiteral("setpriv"), wrapped);
    }

    // Files the scene's user must own.
    void own(const QString& path) {
        if (asRoot())
            runToEnd(QStringLiteral("chown"),
                     {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), path});
    }

    bool start() {
        // Not under the test's scratch folder, which only root may enter.
        if (!folder.isValid()) return false;
        root = folder.path();
        home = root + QStringLiteral("/home");
        runtime = root + QStringLiteral("/run");
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (geteuid() == 0) {
            user = QStringLiteral("alscene%1").arg(getpid());
            if (runToEnd(QStringLiteral("useradd"),
                         {QStringLiteral("--system"), QStringLiteral("--user-group"),
                          QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"), home,
                          QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), user},
                         &why) != 0) {
                user.clear();
                return false;
            }
            const passwd* account = getpwnam(qPrintable(user));
            if (!account) return false;
            uid = account->pw_uid;
            gid = account->pw_gid;
        } else {
            uid = getuid();
            gid = getgid();
        }
        own(root);

        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("USER"), asRoot() ? user : qEnvironmentVariable("USER"));
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus"));
        env.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo")); // no GPU
        env.insert(QStringLiteral("GTK_USE_PORTAL"), QStringLiteral("0"));
        // The panel is read over the accessibility bus, as a screen reader would have it.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));

        startAs(bus, QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--address=unix:path=") + runtime + QStringLiteral("/bus"),
                 QStringLiteral("--print-address=1")});
        if (!bus.waitForReadyRead(10000)) {
            why = QStringLiteral("no session bus: ") + QString::fromUtf8(bus.readAllStandardError());
            return false;
        }

        // The key binding a user of a wlroots desktop writes into its configuration.
        const QString config = root + QStringLiteral("/sway.config");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(QStringLiteral("xwayland disable\n"
                                  "output HEADLESS-1 resolution %1x%2 position 0 0\n"
                                  "focus_follows_mouse no\n"
                                  // Floating beside the file manager's items, which the test clicks.
                                  "for_window [app_id=\"com.tonewright.Auralens\"] floating enable, "
                                  "move position 760 240\n"
                                  "bindsym Mod4+Mod1+i exec %3 --show-selection\n"
                                  // The bar's tray is the desktop's tray host (a status-notifier watcher).
                                  "bar {\n  position bottom\n  tray_output *\n}\n")
                       .arg(outputWidth)
                       .arg(outputHeight)
                       .arg(auralensBinary())
                       .toUtf8());
        file.close();
        own(config);
        QProcessEnvironment compositor;
        compositor.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        compositor.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        compositor.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        sway.setProcessChannelMode(QProcess::MergedChannels);
        sway.setStandardOutputFile(root + QStringLiteral("/sway.log"));
        startAs(sway, QStringLiteral("sway"), {QStringLiteral("-c"), config}, compositor);
        QString display;
        const bool up = QTest::qWaitFor(
            [&] {
                for (const QString& name : QDir(runtime).entryList(QDir::System)) {
                    if (name.startsWith(u"wayland-") && !name.endsWith(u".lock")) display = name;
                    if (name.startsWith(u"sway-ipc."))
                        env.insert(QStringLiteral("SWAYSOCK"), runtime + u'/' + name);
                }
                return !display.isEmpty() && env.contains(QStringLiteral("SWAYSOCK"));
            },
            20000);
        if (!up) {
            why = QStringLiteral("sway did not start; see ") + root + QStringLiteral("/sway.log");
            return false;
        }
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));

        startAs(input.process, QStringLiteral(AURALENS_WAYLAND_INPUT),
                {QString::number(outputWidth), QString::number(outputHeight)});
        if (input.answer() != u"ready") {
            // Exit 126: the scene's account cannot run the build's programs, as when a folder above
            // the checkout lets only its owner in (a mktemp -d folder, mode 0700).
            if (input.process.exitCode() == 126)
                why = QStringLiteral(
                          "the scene's account cannot enter the build folder %1 (every folder above it "
                          "must be enterable by other users): ")
                          .arg(QStringLiteral(AURALENS_BINARY_DIR));
            why += QStringLiteral("no virtual keyboard (%1, %2, exit %3): ")
                       .arg(env.value(QStringLiteral("WAYLAND_DISPLAY")), input.process.errorString())
                       .arg(input.process.exitCode()) +
                   QString::fromUtf8(input.process.readAllStandardError() +
                                     input.process.readAllStandardOutput());
            return false;
        }
        startAs(reader.process, QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(AURALENS_SOURCE_DIR "/tests/shell/wayland-scene/panel-reader.py")});
        if (reader.answer() != u"ready") {
            why = QStringLiteral("no accessibility reader: ") +
                  QString::fromUtf8(reader.process.readAllStandardError());
            return false;
        }
        return true;
    }

    void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }

    ~Scene() {
        reader.process.closeWriteChannel();
        input.process.closeWriteChannel();
        stop(reader.process);
        stop(input.process);
        stop(sway);
        stop(bus);
        // What the bus started for the scene (accessibility bus, gvfs, dconf…) belongs to the scene's
        // user alone.
        if (asRoot()) {
            for (int round = 0; round < 2; ++round) {
                for (pid_t pid : processesOf(uid))
                    ::kill(pid, round == 0 ? SIGTERM : SIGKILL);
                if (QTest::qWaitFor([&] { return processesOf(uid).isEmpty(); }, 3000)) break;
            }
            runToEnd(QStringLiteral("userdel"), {user});
        }
    }

    // A PNG of the whole output, written where the scene's user may write, then kept with the other
    // screenshots of the build.
    QString screenshot(const QString& name) {
        const QString inScene = root + u'/' + QFileInfo(name).fileName();
        QProcess grim;
        startAs(grim, QStringLiteral("grim"), {inScene});
        grim.waitForFinished(20000);
        const QString kept = QStringLiteral(AURALENS_BINARY_DIR "/screenshots/") + name;
        QDir().mkpath(QFileInfo(kept).path());
        QFile::remove(kept);
        QFile::copy(inScene, kept);
        return kept;
    }

    bool key(const QString& combination) { return input.ask(QStringLiteral("key ") + combination) == u"ok"; }
    bool click(QPoint at) {
        return input.ask(QStringLiteral("click %1 %2").arg(at.x()).arg(at.y())) == u"ok";
    }
    bool move(QPoint at) { return input.ask(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y())) == u"ok"; }
};

double median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    if (values.isEmpty()) return 0;
    const qsizetype n = values.size();
    return n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

class WaylandFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"sway", "grim", "nautilus", "dbus-daemon", "setpriv"})
            if (QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty())
                GTEST_SKIP() << "no " << program;
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                               QStringLiteral("/platforms/libqwayland-generic.so")))
            GTEST_SKIP() << "no Qt Wayland platform (qt6-wayland)";
        scene = std::make_unique<Scene>();
        ASSERT_TRUE(scene->start()) << qPrintable(scene->why);

        folder = scene->home + QStringLiteral("/Music/flow");
        QDir().mkpath(folder);
        for (const char* name : {"01 First.mp3", "02 Second.mp3", "03 Third.flac", "notes.txt"}) {
            const QString path = QDir(folder).filePath(QString::fromUtf8(name));
            const QString suffix = QFileInfo(path).suffix();
            if (suffix == u"txt") {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                continue;
            }
            ASSERT_TRUE(
                QFile::copy(ffmpegGenerated(QStringLiteral("wayland-flow.") + suffix, toneInput(0.2)), path));
        }
        // Not the first launch: no settings window in the way.
        const QString settings = scene->home + QStringLiteral("/.config/Tonewright");
        QDir().mkpath(settings);
        QFile defaults(settings + QStringLiteral("/Auralens.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        // The user's shortcut, which the desktop's portal is asked to bind where there is one.
        defaults.write("{\"didLaunchBefore\": true, \"shortcutKeyCode\": 34, \"shortcutModifiers\": 2304, "
                       "\"shortcutDisplay\": \"Alt+Super+I\"}\n");
        defaults.close();
        scene->own(scene->home);

        scene->startAs(nautilus, QStringLiteral("nautilus"), {QStringLiteral("--new-window"), folder});
        ASSERT_TRUE(nautilus.waitForStarted());
        ASSERT_TRUE(scene->reader.ask(QStringLiteral("wait-title flow 30000"), 40000).startsWith(u"ok"))
            << "Nautilus did not show the folder";
    }

    void startAuralens() {
        auralens.setProcessChannelMode(QProcess::MergedChannels);
        auralens.setStandardOutputFile(scene->root + QStringLiteral("/auralens.log"));
        scene->startAs(auralens, auralensBinary(), {});
        ASSERT_TRUE(auralens.waitForStarted());
        const QString socket = scene->runtime + QStringLiteral("/com.tonewright.Auralens.socket");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000))
            << "auralens did not start";
    }

    void TearDown() override {
        if (scene && HasFailure()) {
            scene->screenshot(
                QStringLiteral("wayland/failure-%1.png")
                    .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())));
            // What the programs of the scene said, before the scene goes.
            for (const char* log : {"/auralens.log", "/sway.log"}) {
                QFile file(scene->root + QString::fromLatin1(log));
                if (file.open(QIODevice::ReadOnly))
                    std::printf("--- %s\n%s\n", log, file.readAll().right(4000).constData());
            }
        }
        if (scene) {
            portal.process.closeWriteChannel();
            scene->stop(portal.process);
            scene->stop(auralens);
            scene->stop(nautilus);
        }
        scene.reset();
    }

    // Selects the first two items of the folder with a click and a shift+click, until Nautilus says
    // both are selected (a click before the view has laid out its items selects nothing).
    void selectTwo() {
        QString selection;
        const bool selected = QTest::qWaitFor(
            [&] {
                scene->move(first + QPoint(0, 40));
                scene->click(first);
                scene->key(QStringLiteral("shift+Right"));
                selection = scene->reader.ask(QStringLiteral("selected org.gnome.Nautilus"));
                return selection.contains(u"01 First.mp3") && selection.contains(u"02 Second.mp3") &&
                       selection.count(u'\t') == 1;
            },
            30000);
        ASSERT_TRUE(selected) << "Nautilus's selection: " << qPrintable(selection);
    }

    std::unique_ptr<Scene> scene;
    QString folder;
    QProcess nautilus;
    QProcess auralens;
    Conversation portal;
    // Nautilus's grid in a fresh account at 1280 x 800: items 167 pixels apart.
    const QPoint first{341, 150};
    const QPoint third{341 + 2 * 167, 150};
};

} // namespace

// Select two files, press the key the compositor binds to `auralens --show-selection`: the running
// copy shows the first, the panel has the keyboard (the arrows step to the second, Escape closes it);
// a click on another file in Nautilus while the panel is open makes it follow.
TEST_F(WaylandFlowTest, TheDesktopsKeyBindingShowsTheSelectionAndThePanelFollows) {
    ASSERT_NO_FATAL_FAILURE(startAuralens());
    selectTwo();
    const QString panelFirst = QStringLiteral("Auralens: 01 First.mp3");
    const QString panelSecond = QStringLiteral("Auralens: 02 Second.mp3");
    const QString panelThird = QStringLiteral("Auralens: 03 Third.flac");

    QList<qint64> open;
    QList<qint64> follow;
    const int runs = qEnvironmentVariableIntValue("AURALENS_WAYLAND_RUNS") > 0
                         ? qEnvironmentVariableIntValue("AURALENS_WAYLAND_RUNS")
                         : 3;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) selectTwo();
        scene->reader.process.write(QStringLiteral("wait-title %1 10000\n").arg(panelFirst).toUtf8());
        ASSERT_TRUE(scene->key(QStringLiteral("super+alt+i")));
        const QString shown = scene->reader.answer(15000);
        ASSERT_TRUE(shown.startsWith(u"ok")) << "the panel did not show the selection: " << qPrintable(shown);
        open << shown.section(u' ', 1).toLongLong();
        if (run == 0) scene->screenshot(QStringLiteral("wayland/panel-opened.png"));

        // The panel takes the keyboard (once the compositor has given it): the arrow steps through the
        // two files.
        const QString keyboard = scene->reader.ask(QStringLiteral("wait-active %1 5000").arg(panelFirst));
        ASSERT_TRUE(keyboard.startsWith(u"ok"))
            << "the panel did not take the keyboard: " << qPrintable(keyboard);
        ASSERT_TRUE(scene->key(QStringLiteral("Right")));
        const QString stepped = scene->reader.ask(QStringLiteral("wait-title %1 5000").arg(panelSecond));
        ASSERT_TRUE(stepped.startsWith(u"ok")) << qPrintable(stepped);

        // A click on the third file gives the keyboard back to Nautilus, and the panel follows it.
        scene->reader.process.write(QStringLiteral("wait-title %1 10000\n").arg(panelThird).toUtf8());
        ASSERT_TRUE(scene->click(third));
        const QString followed = scene->reader.answer(15000);
        ASSERT_TRUE(followed.startsWith(u"ok")) << "the panel did not follow: " << qPrintable(followed);
        follow << followed.section(u' ', 1).toLongLong();
        if (run == 0) scene->screenshot(QStringLiteral("wayland/panel-followed.png"));

        // The binding again closes the panel, as the shortcut does.
        ASSERT_TRUE(scene->key(QStringLiteral("super+alt+i")));
        const QString closed = scene->reader.ask(QStringLiteral("wait-gone Auralens: 5000"));
        ASSERT_TRUE(closed.startsWith(u"ok")) << qPrintable(closed);
    }
    std::printf(
        "figures (Wayland, %d runs): binding to selection shown median %.0f ms, follow median %.0f ms\n",
        runs, median(open), median(follow));
    RecordProperty("openMedianMs", int(median(open)));
    RecordProperty("followMedianMs", int(median(follow)));
}

// Where the desktop's portal offers global shortcuts, the user's shortcut is bound there as the
// preferred trigger, and the portal's Activated signal does what the key binding does.
TEST_F(WaylandFlowTest, ThePortalsGlobalShortcutShowsTheSelection) {
    scene->startAs(portal.process, QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(AURALENS_SOURCE_DIR "/tests/shell/wayland-scene/standin-portal.py")});
    ASSERT_EQ(portal.answer(), u"ready"_s)
        << qPrintable(QString::fromUtf8(portal.process.readAllStandardError()));
    ASSERT_NO_FATAL_FAILURE(startAuralens());
    selectTwo();
    // Bound once Nautilus is in front, with the user's combination in the portal's spelling.
    EXPECT_EQ(portal.answer(), u"bound show-selection ALT+LOGO+i"_s);

    scene->reader.process.write("wait-title Auralens: 01 First.mp3 10000\n");
    portal.process.write("activate\n");
    EXPECT_TRUE(portal.answer().startsWith(u"activated "));
    const QString shown = scene->reader.answer(15000);
    ASSERT_TRUE(shown.startsWith(u"ok")) << "the panel did not show the selection: " << qPrintable(shown);
    std::printf("figures (Wayland, portal): Activated to selection shown %s ms\n",
                qPrintable(shown.section(u' ', 1)));
    scene->screenshot(QStringLiteral("wayland/panel-portal.png"));

    ASSERT_TRUE(
        scene->reader.ask(QStringLiteral("wait-active Auralens: 01 First.mp3 5000")).startsWith(u"ok"));
    ASSERT_TRUE(scene->key(QStringLiteral("Right")));
    EXPECT_TRUE(
        scene->reader.ask(QStringLiteral("wait-title Auralens: 02 Second.mp3 5000")).startsWith(u"ok"));
    // Escape gives the keyboard back and closes the panel.
    ASSERT_TRUE(scene->key(QStringLiteral("Escape")));
    EXPECT_TRUE(scene->reader.ask(QStringLiteral("wait-gone Auralens: 5000")).startsWith(u"ok"));
}

// The rest of the desktop face on Wayland, all of it over the session bus: the tray item registered with
// the bar's tray, the media controls as an outside client reads and drives them, and a second launch
// handing over to the running copy, which opens its settings window.
TEST_F(WaylandFlowTest, TrayMediaControlsAndASecondLaunchWork) {
    for (const char* program : {"pulseaudio", "playerctl", "gdbus"})
        if (QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty())
            GTEST_SKIP() << "no " << program;
    const auto sceneOutput = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        scene->startAs(process, program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    // An audio server of the scene's own user, as a desktop session has.
    QProcess pulse;
    QProcessEnvironment audio;
    audio.insert(QStringLiteral("PULSE_RUNTIME_PATH"), scene->runtime + QStringLiteral("/pulse"));
    scene->startAs(pulse, QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--system=false"),
                    QStringLiteral("--load=module-null-sink"),
                    QStringLiteral("--load=module-native-protocol-unix")},
                   audio);
    const auto stopPulse = qScopeGuard([&] { scene->stop(pulse); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(scene->runtime + QStringLiteral("/pulse/native")); }, 10000))
        << "no audio server in the scene";
    ASSERT_NO_FATAL_FAILURE(startAuralens());

    // The watcher lists items as "bus name/object path"; the item is ours when its bus name's process is.
    const auto gdbusCall = [&](const QString& destination, const QString& path, const QStringList& call) {
        return sceneOutput(QStringLiteral("gdbus"),
                           QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                       QStringLiteral("--dest"), destination, QStringLiteral("--object-path"),
                                       path, QStringLiteral("--method")} +
                               call);
    };
    const auto ourItem = [&](const QString& registered) {
        static const QRegularExpression entry(QStringLiteral("'([^'/]+)/[^']*'"));
        for (const QRegularExpressionMatch& match : entry.globalMatch(registered)) {
            const QString owner = gdbusCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                {QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"), match.captured(1)});
            if (owner == QStringLiteral("(uint32 %1,)").arg(auralens.processId())) return true;
        }
        return false;
    };
    QString registered;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            registered = gdbusCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                   QStringLiteral("/StatusNotifierWatcher"),
                                   {QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                    QStringLiteral("org.kde.StatusNotifierWatcher"),
                                    QStringLiteral("RegisteredStatusNotifierItems")});
            return ourItem(registered);
        },
        15000))
        << "the bar's tray lists: " << qPrintable(registered);

    // The panel on a file: the media controls name it, play it and pause it.
    selectTwo();
    scene->reader.process.write("wait-title Auralens: 01 First.mp3 10000\n");
    ASSERT_TRUE(scene->key(QStringLiteral("super+alt+i")));
    ASSERT_TRUE(scene->reader.answer(15000).startsWith(u"ok"));
    QString players;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            players = sceneOutput(QStringLiteral("playerctl"), {QStringLiteral("--list-all")});
            return players.split(u'\n').contains(u"auralens"_s);
        },
        10000))
        << "players: " << qPrintable(players);
    const QStringList player{QStringLiteral("--player=auralens")};
    EXPECT_TRUE(sceneOutput(QStringLiteral("playerctl"),
                            player + QStringList{QStringLiteral("metadata"), QStringLiteral("xesam:url")})
                    .endsWith(u"/01%20First.mp3"));
    sceneOutput(QStringLiteral("playerctl"), player + QStringList{QStringLiteral("play")});
    QString status;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            status = sceneOutput(QStringLiteral("playerctl"), player + QStringList{QStringLiteral("status")});
            return status == u"Playing";
        },
        10000))
        << "status after play: " << qPrintable(status);
    sceneOutput(QStringLiteral("playerctl"), player + QStringList{QStringLiteral("pause")});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            status = sceneOutput(QStringLiteral("playerctl"), player + QStringList{QStringLiteral("status")});
            return status == u"Paused" || status == u"Stopped";
        },
        10000))
        << "status after pause: " << qPrintable(status);
    ASSERT_TRUE(scene->key(QStringLiteral("Escape")));
    ASSERT_TRUE(scene->reader.ask(QStringLiteral("wait-gone Auralens: 5000")).startsWith(u"ok"));

    // A second launch hands over and ends; the running copy opens its settings window.
    QProcess second;
    scene->startAs(second, auralensBinary(), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << qPrintable(QString::fromUtf8(second.readAll()));
    EXPECT_TRUE(scene->reader.ask(QStringLiteral("wait-title Auralens Settings 10000")).startsWith(u"ok"));
    scene->screenshot(QStringLiteral("wayland/settings.png"));
    EXPECT_EQ(auralens.state(), QProcess::Running);
}

// The shipped program refuses what it does not know instead of opening it as a file, and
// `--show-selection` without a running copy starts one.
TEST(WaylandCommandLineTest, UnknownOptionsAreRefused) {
    QString output;
    EXPECT_EQ(runToEnd(auralensBinary(), {QStringLiteral("--frobnicate")}, &output), 2);
    EXPECT_TRUE(output.contains(u"unknown option '--frobnicate'")) << qPrintable(output);
    EXPECT_EQ(
        runToEnd(auralensBinary(), {QStringLiteral("--show-selection"), QStringLiteral("a.mp3")}, &output),
        2);
    EXPECT_EQ(runToEnd(auralensBinary(), {QStringLiteral("--help")}, &output), 0);
    EXPECT_TRUE(output.contains(u"--show-selection")) << qPrintable(output);
}
