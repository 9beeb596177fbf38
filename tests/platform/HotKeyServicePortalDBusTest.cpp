// The shortcut through the desktop portal's global shortcuts, against a stand-in portal on the private
// session bus that implements the interface as the portal documents it (request objects answered by
// their Response signal, sessions, Activated).
#include "platform/Shortcut.h"
#include "platform/linux/DesktopShortcutLinux.h"
#include "platform/linux/HotKeyServicePortal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int iKey = 34; // the key code of I
constexpr int altSuper = Shortcut::optionKey | Shortcut::commandKey;

class StandInPortal {
public:
    bool start() {
        process_.start(u"/usr/bin/python3"_s,
                       {QStringLiteral(AURALENS_SOURCE_DIR "/tests/shell/wayland-scene/standin-portal.py")});
        if (line(15000) != u"ready") return false;
        // Owned once the answer says so: the bus has the name before the first call.
        return QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    u"org.freedesktop.portal.Desktop"_s);
            },
            10000);
    }
    ~StandInPortal() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    // The next line the portal reports about bindings (its reports of the signals it sent are skipped),
    // or empty after `timeoutMs`.
    QString line(int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(timeoutMs)) {
            if (!process_.canReadLine()) {
                QTest::qWait(10); // the application's side of the bus must be served meanwhile
                continue;
            }
            const QString text = QString::fromUtf8(process_.readLine()).trimmed();
            if (!text.startsWith(u"activated ")) return text;
        }
        return {};
    }
    void activate() { process_.write("activate\n"); }

private:
    QProcess process_;
};

} // namespace

TEST(HotKeyServicePortalTest, TheTriggerIsSpelledAsThePortalsConventionHasIt) {
    EXPECT_EQ(HotKeyServicePortal::preferredTrigger(iKey, altSuper), u"ALT+LOGO+i"_s);
    EXPECT_EQ(HotKeyServicePortal::preferredTrigger(49, Shortcut::shiftKey | Shortcut::commandKey),
              u"SHIFT+LOGO+space"_s);
    EXPECT_EQ(HotKeyServicePortal::preferredTrigger(96, 0), u"F5"_s);
    EXPECT_EQ(HotKeyServicePortal::preferredTrigger(123, Shortcut::controlKey), u"CTRL+Left"_s);
    // A keypad key has no name there: not offered rather than bound to something else.
    EXPECT_EQ(HotKeyServicePortal::preferredTrigger(82, Shortcut::controlKey), std::nullopt);
    EXPECT_EQ(DesktopShortcutLinux::gnomeAccelerator({iKey, altSuper, u"Alt+Super+I"_s}), u"<Alt><Super>i"_s);
}

TEST(HotKeyServicePortalTest, WithoutAPortalNothingIsTaken) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "needs a session bus";
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.portal.Desktop"_s));
    HotKeyServicePortal portal;
    EXPECT_FALSE(portal.isAvailable());
    EXPECT_FALSE(portal.registerHotKey(1, iKey, altSuper));
}

// Bound in a session with the user's combination as the preferred trigger; the assigned trigger is
// reported; Activated runs the action only while the combination is registered; another combination
// ends the session and binds anew.
TEST(HotKeyServicePortalTest, BindsActivatesAndRebinds) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "needs a session bus";
    StandInPortal standIn;
    ASSERT_TRUE(standIn.start());
    HotKeyServicePortal portal;
    ASSERT_TRUE(portal.isAvailable());
    DesktopShortcutLinux desktop(DesktopShortcut::Kind::desktopService, u"/opt/Auralens/auralens"_s, &portal);
    QSignalSpy assigned(&portal, &HotKeyServicePortal::assignedTriggerChanged);
    QSignalSpy changed(&desktop, &DesktopShortcut::changed);
    QList<quint32> presses;
    portal.pressed = [&](quint32 id) { presses << id; };

    ASSERT_TRUE(portal.registerHotKey(7, iKey, altSuper));
    EXPECT_EQ(standIn.line(), u"bound show-selection ALT+LOGO+i"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !assigned.isEmpty(); }, 10000));
    EXPECT_EQ(portal.assignedTrigger(), u"Press ALT Super i"_s);
    EXPECT_EQ(desktop.assignedTrigger(), portal.assignedTrigger());
    EXPECT_FALSE(changed.isEmpty());

    standIn.activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presses.isEmpty(); }, 10000));
    EXPECT_EQ(presses, QList<quint32>{7});

    // Dropped (the file manager went to the back): the binding stays, the press does nothing.
    portal.unregisterHotKey(7);
    standIn.activate();
    QTest::qWait(300);
    EXPECT_EQ(presses.size(), 1);

    // The same combination again needs no new binding.
    ASSERT_TRUE(portal.registerHotKey(8, iKey, altSuper));
    standIn.activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.size() == 2; }, 10000));
    EXPECT_EQ(presses.last(), 8u);

    // The user chose another combination: a new session binds it.
    ASSERT_TRUE(portal.registerHotKey(9, 96, 0));
    EXPECT_TRUE(standIn.line().startsWith(u"closed "));
    EXPECT_EQ(standIn.line(), u"bound show-selection F5"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.assignedTrigger() == u"Press F5"; }, 10000));
    standIn.activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.size() == 3; }, 10000));
    EXPECT_EQ(presses.last(), 9u);
}

// The line for sway/i3 and Hyprland configuration files runs this program, quoted for a shell.
TEST(HotKeyServicePortalTest, TheDesktopBindingRunsTheShowSelectionCommand) {
    const DesktopShortcutLinux desktop(DesktopShortcut::Kind::desktopBinding,
                                       u"/home/a b/Auralens/auralens"_s);
    const Shortcut shortcut{iKey, altSuper, u"Alt+Super+I"_s};
    EXPECT_EQ(desktop.command(), u"'/home/a b/Auralens/auralens' --show-selection"_s);
    EXPECT_EQ(desktop.configurationLine(shortcut),
              u"bindsym Mod4+Mod1+i exec '/home/a b/Auralens/auralens' --show-selection"_s);
    EXPECT_EQ(desktop.hyprlandLine(shortcut),
              u"bind = SUPER ALT, i, exec, '/home/a b/Auralens/auralens' --show-selection"_s);
}

} // namespace auralens
