// The real panel and the real delegate on the test's X server with its window manager, beside a stand-in
// file manager: every dialog of the panel, opened over and over, must neither make the panel vanish nor
// lose the action the user chose in it. The dialogs are the real ones; their answers are typed through
// the X server, and the file's tags are read back with an outside reader.
#include "shell/InfoPanelHost.h"
#include "shell/ShellFakes.h"

#include "ui/PanelFixture.h"

#include "platform/linux/ActiveWindowMonitorX11.h"
#include "platform/linux/HotKeyServiceX11.h"
#include "platform/linux/WindowActivationX11.h"
#include "ui/panel/EditableTagRow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace auralens::test {
namespace {

const char* standInVariable = "AURALENS_DIALOGS_STAND_IN";

// The stand-in file manager: an ordinary window that takes the keyboard, in a process of its own, whose
// WM_CLASS names it as Nautilus (Qt takes the instance name from RESOURCE_NAME).
TEST(PanelDialogsStandIn, Window) {
    if (!qEnvironmentVariableIsSet(standInVariable)) GTEST_SKIP() << "started by the panel dialog tests";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Stand-in file manager"));
    window.setGeometry(40, 40, 600, 450);
    window.show();
    window.activateWindow();
    std::printf("stand-in window %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    waitUntil([] { return false; }, std::chrono::milliseconds(600000));
}

// The first picture of an MP3 and its title, as mutagen reads them.
struct Read {
    QByteArray pictureDigest; // "none" without a picture
    QString title;
};
Read readWithMutagen(const QString& path) {
    const ProcessResult r =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, hashlib, mutagen.id3 as m\n"
                            "t = m.ID3(sys.argv[1])\n"
                            "a = t.getall('APIC')\n"
                            "print(hashlib.sha256(a[0].data).hexdigest() if a else 'none')\n"
                            "print(t['TIT2'].text[0] if 'TIT2' in t else '')\n"),
             path});
    const QList<QByteArray> lines = r.standardOutput.split('\n');
    if (!r.ok() || lines.size() < 2) return {"unreadable: " + r.standardError, {}};
    return {lines.at(0), QString::fromUtf8(lines.at(1))};
}

QString imageFile(const QString& name, int width, Qt::GlobalColor color) {
    const QString path = QDir(scratchFolder(QStringLiteral("dialog-images"))).filePath(name);
    QImage image(width, 48, QImage::Format_RGB32);
    image.fill(color);
    image.save(path, "PNG");
    return path;
}

QByteArray digest(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

void xdotool(const QStringList& arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

class PanelDialogsX11 : public PanelFixture {
protected:
    PanelDialogsX11() : PanelFixture(&x11) {}

    void SetUp() override {
        if (!x11.isConnected() || !hotKeys.isAvailable() || !haveProgram(QStringLiteral("xdotool")))
            GTEST_SKIP() << "needs an X server with a window manager and xdotool";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(standInVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("RESOURCE_NAME"), QStringLiteral("nautilus"));
        standIn.setProcessEnvironment(environment);
        standIn.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=PanelDialogsStandIn.Window")});
        ASSERT_TRUE(standIn.waitForStarted());
        ASSERT_TRUE(waitUntil([&] {
            while (standIn.canReadLine()) {
                const QByteArray line = standIn.readLine().trimmed();
                if (line.startsWith("stand-in window ")) standInWindow = line.mid(16).toULongLong();
            }
            return standInWindow != 0;
        }));
        ASSERT_TRUE(waitUntil([&] {
            if (x11.activeWindow() != standInWindow) x11.activate(standInWindow);
            spinFor(std::chrono::milliseconds(50));
            return x11.activeWindow() == standInWindow;
        }));
        defaults.set(QStringLiteral("didLaunchBefore"), true);
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{host, settings, defaults, hotKeys, selection, x11, monitor, nullptr},
            AppDelegate::Hooks{});
        ASSERT_TRUE(delegate->launchFinished());
        // The alerts on the screen, recorded as they go.
        panel->showAlert = [this](const Alert& alert) {
            alerts.append(alert);
            return realShowAlert(alert);
        };
        // Every time the panel goes away is counted, however short.
        hides = std::make_unique<HideCounter>();
        panel->installEventFilter(hides.get());
    }

    void TearDown() override {
        delegate.reset();
        if (standIn.state() != QProcess::NotRunning) {
            standIn.kill();
            standIn.waitForFinished();
        }
    }

    struct HideCounter : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide) ++count;
            return false;
        }
        int count = 0;
    };

    // Answers the next modal dialog once the window manager has given it the keyboard: `fill` prepares
    // it, then Return is pressed on the X server as the user would. Counts the dialogs that never got
    // the keyboard (answered directly after a while so that the test goes on).
    void answerNextDialog(std::function<void(QWidget*)> fill, QPointer<QWidget> notThis = nullptr) {
        auto* timer = new QTimer(panel.get());
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, fill, since, notThis] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible() || dialog == notThis) return;
            const bool hasKeyboard = x11.activeWindow() == dialog->winId();
            if (!hasKeyboard && !since->hasExpired(5000)) return;
            timer->stop();
            timer->deleteLater();
            if (fill) fill(dialog);
            if (hasKeyboard) {
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            } else {
                ++dialogsWithoutKeyboard;
                if (auto* box = qobject_cast<QMessageBox*>(dialog))
                    box->defaultButton()->click();
                else if (auto* files = qobject_cast<QDialog*>(dialog))
                    QMetaObject::invokeMethod(files, "accept");
            }
        });
        timer->start(20);
    }

    static void typeFileName(QWidget* dialog, const QString& path) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
    }

    // After each action: the panel is still there with the same file, nothing of it was hidden, and the
    // keyboard went back to the file manager.
    void expectPanelKept(const QString& file, const char* what, int round) {
        EXPECT_TRUE(panel->isShownOnScreen()) << what << " #" << round;
        EXPECT_EQ(model().url(), file) << what << " #" << round;
        EXPECT_EQ(hides->count, 0) << what << " #" << round;
        EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }, std::chrono::seconds(5)))
            << what << " #" << round;
    }

    WindowActivationX11 x11;
    HotKeyServiceX11 hotKeys;
    ActiveWindowMonitorX11 monitor;
    FakeSelection selection;
    InfoPanelHost host{*panel};
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<HideCounter> hides;
    QProcess standIn;
    WindowActivation::WindowId standInWindow = 0;
    int dialogsWithoutKeyboard = 0;
};

TEST_F(PanelDialogsX11, EveryDialogTwentyTimesKeepsThePanelAndDoesItsAction) {
    const QString file = copyAs(coverMP3(), QStringLiteral("dialogs.mp3"));
    const QString folder = QFileInfo(file).absolutePath();
    // Two small pictures the writer embeds as they are, so that the bytes read back are the file's.
    const QStringList images{imageFile(QStringLiteral("red.png"), 64, Qt::red),
                             imageFile(QStringLiteral("blue.png"), 65, Qt::blue)};
    const QString notAnImage = QDir(folder).filePath(QStringLiteral("notes.png"));
    writeAll(notAnImage, "just text, not a picture");
    const auto shownCover = [&]() -> QByteArray {
        return model().info() && model().info()->cover ? digest(model().info()->cover->data) : "none";
    };

    delegate->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return panel->isShownOnScreen() && model().info(); }));
    spinFor(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }));
    const QString name = QFileInfo(file).completeBaseName();

    constexpr int rounds = 20;
    int openings = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Choose a cover: the chosen picture is embedded.
        const QString image = images.at(round % 2);
        answerNextDialog([&](QWidget* dialog) { typeFileName(dialog, image); });
        panel->replaceCover(name);
        ++openings;
        ASSERT_TRUE(waitUntil([&] { return shownCover() == digest(readAll(image)); }))
            << "the chosen cover was never written, round " << round << ", alerts " << alerts.size();
        EXPECT_EQ(readWithMutagen(file).pictureDigest, digest(readAll(image))) << "round " << round;
        expectPanelKept(file, "choose cover", round);

        // Save the cover: the saved file holds the embedded picture.
        const QString saved = QDir(folder).filePath(QStringLiteral("saved-%1.png").arg(round));
        ASSERT_TRUE(model().info() && model().info()->cover);
        answerNextDialog([&](QWidget* dialog) { typeFileName(dialog, saved); });
        panel->saveCover(*model().info()->cover, name);
        ++openings;
        EXPECT_EQ(digest(readAll(saved)), digest(readAll(image))) << "round " << round;
        expectPanelKept(file, "save cover", round);

        // Remove the cover, confirmed in its alert: the file has no picture any more.
        answerNextDialog({});
        panel->removeCover(name);
        ++openings;
        ASSERT_TRUE(waitUntil([&] { return shownCover() == "none"; })) << "round " << round;
        EXPECT_EQ(readWithMutagen(file).pictureDigest, "none") << "round " << round;
        expectPanelKept(file, "remove cover", round);

        // Choose something that is no picture: the file dialog, then the alert that says so.
        const qsizetype alertsBefore = alerts.size();
        answerNextDialog([&](QWidget* dialog) {
            typeFileName(dialog, notAnImage);
            // The alert comes after the image was read off the main thread, once this dialog is gone.
            answerNextDialog({}, dialog);
        });
        panel->replaceCover(name);
        ++openings;
        EXPECT_TRUE(waitUntil([&] {
            return !QApplication::activeModalWidget() && alerts.size() == alertsBefore + 1;
        })) << "round "
            << round;
        EXPECT_EQ(readWithMutagen(file).pictureDigest, "none") << "round " << round;
        expectPanelKept(file, "unreadable cover", round);

        // Edit the title with a real click and real keys: the panel borrows the keyboard and gives it back.
        // Rows move when the measurement of the rewritten file adds its rows: click once it has.
        ASSERT_TRUE(
            waitUntil([&] { return !model().measuringLoudness(); }, std::chrono::milliseconds(20000)));
        spinFor(std::chrono::milliseconds(100));
        ui::EditableTagRow* title = view().row(QStringLiteral("title"));
        ASSERT_NE(title, nullptr);
        const QPoint at = title->mapToGlobal(QPoint(20, title->height() / 2));
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        ++openings;
        ASSERT_TRUE(waitUntil([&] {
            ui::EditableTagRow* row = view().row(QStringLiteral("title"));
            return row && row->field() && row->field()->hasFocus() && x11.activeWindow() == panel->winId();
        })) << "round "
            << round;
        const QString newTitle = QStringLiteral("Title %1").arg(round);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool({QStringLiteral("type"), newTitle});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(waitUntil([&] { return !model().editingTag(); })) << "round " << round;
        waitForWrites();
        EXPECT_EQ(readWithMutagen(file).title, newTitle) << "round " << round;
        expectPanelKept(file, "edit", round);
        if (HasFailure()) break;
    }
    EXPECT_EQ(dialogsWithoutKeyboard, 0);
    std::printf("figures: %d of %d dialog openings and edits hid the panel\n", hides->count, openings);
    RecordProperty("hides", hides->count);
}

// A cover chosen after the file left the panel is not embedded, and the user is told so.
TEST_F(PanelDialogsX11, ACoverChosenAfterTheFileLeftThePanelIsReported) {
    const QString file = copyAs(coverMP3(), QStringLiteral("gone.mp3"));
    const QString image = imageFile(QStringLiteral("green.png"), 40, Qt::green);
    const QByteArray before = readWithMutagen(file).pictureDigest;

    delegate->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return panel->isShownOnScreen() && model().info(); }));
    answerNextDialog([&](QWidget* dialog) {
        typeFileName(dialog, image);
        // While the dialog is open the panel is closed (by the tray menu, say).
        delegate->hidePanel();
        answerNextDialog({}, dialog);
    });
    panel->replaceCover(QStringLiteral("gone"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("The cover art wasn't changed"));
    EXPECT_TRUE(alerts.first().informativeText.contains(QStringLiteral("gone.mp3")));
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(readWithMutagen(file).pictureDigest, before);
}

} // namespace
} // namespace auralens::test
