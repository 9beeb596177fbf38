// The tray item in a real tray host (trayer) on the test's X server, checked from outside with
// xwininfo and xprop: the item's window is embedded in the host's window over XEmbed, the application
// runs on without a host, and follows a host that comes and goes.
#include "common/TestSupport.h"

#include "shell/StatusItem.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace auralens;

namespace {

QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The X window Qt made for the tray icon; 0 while there is none (Qt makes it only for a host).
quint64 iconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys") && widget->testAttribute(Qt::WA_WState_Created))
            return widget->winId();
    return 0;
}

// The window's ancestors up to the root, as xwininfo reports them.
QList<quint64> ancestors(quint64 window) {
    static const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    QList<quint64> chain;
    for (int depth = 0; window && depth < 16; ++depth) {
        const QRegularExpressionMatch match = parent.match(
            output(QStringLiteral("xwininfo"),
                   {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(window)}));
        if (!match.hasMatch()) break;
        window = match.captured(1).toULongLong(nullptr, 16);
        chain << window;
    }
    return chain;
}

// The windows of a process, by their _NET_WM_PID.
QList<quint64> windowsOf(qint64 pid) {
    QList<quint64> windows;
    const QStringList ids = output(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
        windows << id.toULongLong();
    return windows;
}

bool embeddedIn(qint64 hostPid) {
    const quint64 icon = iconWindow();
    if (!icon) return false;
    const QList<quint64> hosts = windowsOf(hostPid);
    for (quint64 ancestor : ancestors(icon))
        if (hosts.contains(ancestor)) return true;
    return false;
}

class StatusItemX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "needs X (run under with-services.sh)";
        for (const char* tool : {"trayer", "xwininfo", "xprop", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << "no " << tool;
        if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "another tray runs on this display";
    }
    void TearDown() override { stopHost(); }

    void startHost() {
        host.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(host.waitForStarted());
    }
    void stopHost() {
        if (host.state() == QProcess::NotRunning) return;
        host.terminate();
        if (!host.waitForFinished(5000)) host.kill();
    }

    QProcess host;
};

} // namespace

TEST_F(StatusItemX11Test, EmbedsInATrayHostThatComesAndGoes) {
    StatusItem item;
    // No host yet: the item waits, the application goes on (events flow, messages are dropped).
    item.notify(QStringLiteral("no tray yet"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(item.trayIcon().isVisible());
    EXPECT_EQ(iconWindow(), 0u);

    startHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return embeddedIn(host.processId()); }, 10000))
        << "the icon window is not inside trayer's window";
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    const QString xembed =
        output(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(iconWindow()), QStringLiteral("_XEMBED_INFO")});
    EXPECT_TRUE(xembed.contains(QStringLiteral("_XEMBED_INFO(_XEMBED_INFO)"))) << xembed.toStdString();

    // The host quits (a panel restarts): the item stays, and embeds again in the next one.
    stopHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));
    EXPECT_TRUE(item.trayIcon().isVisible());
    startHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return embeddedIn(host.processId()); }, 10000))
        << "the icon did not return to the restarted tray";
}
