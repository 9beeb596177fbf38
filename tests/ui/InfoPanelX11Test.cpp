// The panel on a real X server with a window manager: it floats above a stand-in file manager
// without taking its keyboard, takes the keyboard for an edit and gives it back afterwards.
#include "PanelFixture.h"

#include "platform/linux/WindowActivationX11.h"
#include "ui/panel/EditableTagRow.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace auralens::test {
namespace {

const char* standInVariable = "AURALENS_STAND_IN_WINDOW";

// These tests are about the real X server: the windows must not go to the offscreen platform the
// widget tests otherwise use. Set before main() creates the application.
[[maybe_unused]] const bool onX11 = [] {
    if (qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// The stand-in file manager: an ordinary window that takes the focus, in a process of its own.
TEST(StandIn, Window) {
    if (!qEnvironmentVariableIsSet(standInVariable)) GTEST_SKIP() << "started by the X11 panel tests";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Stand-in file manager"));
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    std::printf("stand-in window %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    // Runs until the test ends it.
    waitUntil([] { return false; }, std::chrono::milliseconds(120000));
}

// The X server's answer, read by an outside tool.
QString activeWindowByXprop() {
    const ProcessResult result =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const QString text = QString::fromUtf8(result.standardOutput).trimmed();
    return text.section(QLatin1Char(' '), -1);
}

QString hex(WindowActivation::WindowId id) {
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

class PanelX11 : public PanelFixture {
protected:
    PanelX11() : PanelFixture(&x11) {}

    void SetUp() override {
        if (!x11.isConnected()) GTEST_SKIP() << "needs an X server with a window manager";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(standInVariable), QStringLiteral("1"));
        standIn.setProcessEnvironment(environment);
        standIn.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=StandIn.Window")});
        ASSERT_TRUE(standIn.waitForStarted());
        // Its test framework talks first; the window's id comes on a line of its own.
        ASSERT_TRUE(waitUntil([&] {
            while (standIn.canReadLine()) {
                const QByteArray line = standIn.readLine().trimmed();
                if (line.startsWith("stand-in window ")) standInWindow = line.mid(16).toULongLong();
            }
            return standInWindow != 0;
        }));
        ASSERT_NE(standInWindow, 0u);
        ASSERT_TRUE(waitUntil([&] {
            if (x11.activeWindow() != standInWindow) x11.activate(standInWindow);
            spinFor(std::chrono::milliseconds(50));
            return x11.activeWindow() == standInWindow;
        }));
    }

    void TearDown() override {
        if (standIn.state() != QProcess::NotRunning) {
            standIn.kill();
            standIn.waitForFinished();
        }
    }

    WindowActivationX11 x11;
    QProcess standIn;
    WindowActivation::WindowId standInWindow = 0;
};

TEST_F(PanelX11, FloatsAboveTheFileManagerAndBorrowsTheKeyboardOnlyForAnEdit) {
    const QString file = copyAs(coverMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    const WindowActivation::WindowId own = panel->winId();
    spinFor(std::chrono::milliseconds(300));
    // Showing the panel leaves the keyboard where it was.
    EXPECT_EQ(x11.activeWindow(), standInWindow);
    EXPECT_EQ(activeWindowByXprop(), hex(standInWindow));
    // Above it in the stacking order.
    ASSERT_TRUE(waitUntil([&] { return x11.stackingOrder().contains(own); }));
    const QList<WindowActivation::WindowId> stack = x11.stackingOrder();
    EXPECT_GT(stack.indexOf(own), stack.indexOf(standInWindow));

    // An edit takes the keyboard ...
    ui::EditableTagRow* title = view().row(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(8, 6));
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == own; }));
    EXPECT_EQ(activeWindowByXprop(), hex(own));
    EXPECT_EQ(panel->keyboardOwner(), standInWindow);
    ASSERT_TRUE(waitUntil([&] {
        return view().row(QStringLiteral("title")) && view().row(QStringLiteral("title"))->field() &&
               view().row(QStringLiteral("title"))->field()->hasFocus();
    }));
    // ... and ending it gives it back.
    QTest::keyClick(view().row(QStringLiteral("title"))->field(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }));
    EXPECT_EQ(activeWindowByXprop(), hex(standInWindow));

    // The same for a dialog.
    panel->runDialog([&] {
        EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == own; }, std::chrono::milliseconds(3000)));
    });
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }));

    // The window's class and process are what the shell uses to recognise the frontmost application.
    EXPECT_FALSE(x11.windowClass(standInWindow).isEmpty());
    EXPECT_EQ(x11.windowProcess(standInWindow), standIn.processId());
}

} // namespace
} // namespace auralens::test
