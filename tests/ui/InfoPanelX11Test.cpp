// The panel on a real X server with a window manager: it floats above a stand-in file manager
// without taking its keyboard, takes the keyboard for an edit and gives it back afterwards.
#include "PanelFixture.h"

#include "platform/linux/WindowActivationX11.h"
#include "ui/common/WindowPlace.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/EditableTagRow.h"
#include "ui/panel/TitlebarButtons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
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

    // Clicks `local` in `widget` once the X server has the panel where the toolkit has it, with that
    // point inside: the panel grows to its content a moment after the probe's answer, and a click sent
    // before lands on whatever is below.
    void clickOn(QWidget* widget, QPoint local, int button = 1);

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

    // Window lists show the title as it is, without the application's name added a second time.
    const QString netName = QString::fromUtf8(
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(own), QStringLiteral("_NET_WM_NAME")})
            .standardOutput);
    EXPECT_TRUE(netName.trimmed().endsWith(u'"' + panel->windowTitle() + u'"')) << netName.toStdString();
    EXPECT_TRUE(panel->windowTitle().endsWith(QStringLiteral(": song.mp3")));

    // The window's class and process are what the shell uses to recognise the frontmost application.
    EXPECT_FALSE(x11.windowClass(standInWindow).isEmpty());
    EXPECT_EQ(x11.windowProcess(standInWindow), standIn.processId());
}

// Tooltips show while the file manager has the keyboard (the panel never takes it for a pointer
// hover): for every title-bar button and the cover, the tip's window is mapped on the X server, and its
// text is the control's accessible description.
TEST_F(PanelX11, TooltipsShowWhileAnotherWindowIsActive) {
    workspace.handlers.insert(QStringLiteral("mp3"),
                              {{QStringLiteral("player.desktop"), QStringLiteral("Music Player"), {}}});
    const QString file = copyAs(coverMP3(), QStringLiteral("tips.mp3"));
    showAndWait(file);
    ASSERT_TRUE(
        waitUntil([&] { return panel->isVisible() && x11.stackingOrder().contains(panel->winId()); }));
    // The cover comes with the probe's answer, after the panel shows.
    ASSERT_TRUE(waitUntil([&] {
        return view().coverView() && view().coverView()->imageView() &&
               view().coverView()->imageView()->isVisible();
    }));
    ui::PanelToolbar* toolbar = panel->titlebarButtons()->toolbar();
    ASSERT_NE(toolbar, nullptr);
    const QList<std::pair<const char*, QWidget*>> controls{
        {"close", panel->findChild<QWidget*>(QStringLiteral("closeButton"))},
        {"copy", toolbar->copyButton()},
        {"share", toolbar->shareButton()},
        {"open", toolbar->openButton()},
        {"cover", view().coverView() ? view().coverView()->imageView() : nullptr},
    };
    for (const auto& [what, control] : controls) {
        ASSERT_NE(control, nullptr) << what;
        ASSERT_TRUE(control->isVisible()) << what;
        EXPECT_FALSE(control->toolTip().isEmpty()) << what;
        EXPECT_EQ(control->toolTip(), control->accessibleDescription()) << what;
        const auto shownTip = []() -> QWidget* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) return w;
            return nullptr;
        };
        QToolTip::hideText();
        ASSERT_TRUE(waitUntil([&] { return !shownTip(); }));
        const QPoint centre = control->mapToGlobal(control->rect().center());
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(centre.x() + 1), QString::number(centre.y())});
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
        QWidget* tip = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                tip = shownTip();
                return tip && QToolTip::text() == control->toolTip();
            },
            std::chrono::milliseconds(4000)))
            << what;
        if (!tip) continue;
        // Mapped by the X server, as a window of its own (it has been exposed).
        EXPECT_TRUE(waitUntil([&] { return tip->windowHandle() && tip->windowHandle()->isExposed(); }))
            << what;
        EXPECT_EQ(x11.activeWindow(), standInWindow) << what;
    }
    QToolTip::hideText();
}

// The clipboard as another program reads it.
// What another program pastes. This process owns the clipboard and answers xclip's request from its
// event loop, so the loop keeps running while xclip waits for the answer.
QString clipboardByXclip() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!xclip.waitForStarted(10000)) return {};
    if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; })) xclip.kill();
    xclip.waitForFinished(1000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void xdotool(const QStringList& arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

void clickAt(QPoint global, int button = 1) {
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QString::number(button)});
}

void PanelX11::clickOn(QWidget* widget, QPoint local, int button) {
    ASSERT_NE(widget, nullptr);
    QPoint global;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QRect> onServer = x11.frameGeometry(panel->winId());
        global = widget->mapToGlobal(local);
        return widget->isVisible() && onServer && *onServer == panel->frameGeometry() &&
               onServer->contains(global);
    })) << "the panel never covered the point; on the X server: "
        << x11.frameGeometry(panel->winId()).value_or(QRect()).height() << " px high";
    clickAt(global, button);
}

QMenu* openMenu() {
    QMenu* menu = nullptr;
    waitUntil(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        std::chrono::milliseconds(4000));
    return menu;
}

QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

// Chooses a menu item with a real key press.
void choose(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) {
            // The item under the pointer, taken with Return (the menu has the keyboard while it is open).
            menu->setActiveAction(action);
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            return;
        }
    ADD_FAILURE() << "no item " << text.toStdString() << " in " << actionTexts(menu).join(u',').toStdString();
}

// Copying with the context menu of a row and with Ctrl+C, as another program then pastes it; the edit
// field keeps its own menu, and a right-click in it does not end the edit.
TEST_F(PanelX11, RowsAreCopiedFromTheirMenuAndWithCtrlC) {
    if (!haveProgram(QStringLiteral("xclip"))) GTEST_SKIP() << "needs xclip";
    const QString file = copyAs(coverMP3(), QStringLiteral("copy.mp3"));
    showAndWait(file);
    ASSERT_TRUE(waitUntil([&] { return x11.stackingOrder().contains(panel->winId()); }));
    ui::EditableTagRow* title = view().row(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);

    // The menu of an editable row.
    clickOn(title, QPoint(20, title->height() / 2), 3);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu), (QStringList{QStringLiteral("Copy Value"), QStringLiteral("Copy Row"),
                                              QStringLiteral("Edit")}));
    choose(menu, QStringLiteral("Copy Row"));
    EXPECT_TRUE(waitUntil([&] { return clipboardByXclip() == QStringLiteral("Title: Old Title"); }))
        << clipboardByXclip().toStdString();
    EXPECT_FALSE(model().editingTag().has_value());

    // The path at the foot: no Edit, the whole path even where it is shown cut.
    QLabel* path = panel->findChild<QLabel*>(QStringLiteral("pathFooter"));
    ASSERT_NE(path, nullptr);
    clickOn(path, QPoint(path->width() / 2, path->height() / 2), 3);
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu), (QStringList{QStringLiteral("Copy Value"), QStringLiteral("Copy Row")}));
    choose(menu, QStringLiteral("Copy Value"));
    EXPECT_TRUE(waitUntil([&] { return clipboardByXclip() == file; })) << clipboardByXclip().toStdString();

    // "Edit" from the menu starts the edit; a right-click in the field opens the field's own menu and
    // the edit goes on; Escape closes that menu, then ends the edit.
    clickOn(title, QPoint(20, title->height() / 2), 3);
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    choose(menu, QStringLiteral("Edit"));
    ASSERT_TRUE(waitUntil([&] {
        ui::EditableTagRow* row = view().row(QStringLiteral("title"));
        return row && row->field() && row->field()->hasFocus() && x11.activeWindow() == panel->winId();
    }));
    ui::TagEditField* field = view().row(QStringLiteral("title"))->field();
    clickOn(field, QPoint(10, field->height() / 2), 3);
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_GT(menu->actions().size(), 3); // the standard one: undo, cut, copy, paste, select all
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); }));
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(model().editingTag(), QStringLiteral("title"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !model().editingTag(); }));
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }));

    // Ctrl+C: a click into the panel gives it the keyboard, Tab reaches the title row, Ctrl+C copies it
    // as "Label: value"; Return edits the focused row, Escape ends the edit and gives the keyboard back.
    QWidget* background = panel->titlebarButtons()->parentWidget();
    clickOn(background, QPoint(background->width() / 2, background->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == panel->winId(); }));
    ASSERT_TRUE(waitUntil([&] {
        if (QApplication::focusWidget() == view().row(QStringLiteral("title"))) return true;
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        spinFor(std::chrono::milliseconds(30));
        return false;
    })) << "Tab never reached the title row";
    run(QStringLiteral("xclip"),
        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("/dev/null")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
    EXPECT_TRUE(waitUntil([&] { return clipboardByXclip() == QStringLiteral("Title: Old Title"); }))
        << clipboardByXclip().toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")});
    EXPECT_TRUE(
        waitUntil([&] { return QApplication::focusWidget() != view().row(QStringLiteral("title")); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(
        waitUntil([&] { return QApplication::focusWidget() == view().row(QStringLiteral("title")); }));
    xdotool({QStringLiteral("key"), QStringLiteral("F2")});
    ASSERT_TRUE(waitUntil([&] { return model().editingTag() == QStringLiteral("title"); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !model().editingTag(); }));
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }));
    EXPECT_TRUE(panel->isVisible());
}

// The panel moves when its background is dragged, and only then: a plain click on the background
// leaves the window manager out of it (a move it starts for a button already let go holds the pointer
// and the keyboard until the next click). The place it is dragged to is remembered.
TEST_F(PanelX11, MovesWhenItsBackgroundIsDraggedNotWhenClicked) {
    showAndWait(copyAs(coverMP3(), QStringLiteral("move.mp3")));
    QWidget* background = panel->titlebarButtons()->parentWidget();
    const QPoint inside(background->width() / 2, background->height() / 2);
    clickOn(background, inside);
    ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == panel->winId(); }));
    // The click gave the panel the keyboard, not the window manager: Escape reaches the panel, which
    // gives the keyboard back.
    const QRect before = *x11.frameGeometry(panel->winId());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }));
    EXPECT_EQ(x11.frameGeometry(panel->winId()), before);
    EXPECT_TRUE(panel->isVisible());

    // A drag: the button held while the pointer goes right and down, step by step until the panel
    // follows.
    const QPoint from = background->mapToGlobal(inside);
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    int step = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::optional<QRect> now = x11.frameGeometry(panel->winId());
            if (now && now->left() >= before.left() + 40 && now->top() >= before.top() + 20) return true;
            if (step < 15) ++step;
            xdotool({QStringLiteral("mousemove"), QString::number(from.x() + 10 * step),
                     QString::number(from.y() + 5 * step)});
            return false;
        },
        std::chrono::milliseconds(8000)))
        << "the panel did not follow the drag";
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // Remembered for this screen once it rests.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<QRect> now = x11.frameGeometry(panel->winId());
        return now && ui::WindowPlace::remembered(defaults, QString::fromLatin1(ui::InfoPanel::placeName),
                                                  panel->screen()) == now->topLeft();
    })) << "remembered: "
        << ui::WindowPlace::remembered(defaults, QString::fromLatin1(ui::InfoPanel::placeName),
                                       panel->screen())
               .value_or(QPoint(-1, -1))
               .x();
    // The move ended with the button: the next click reaches a row.
    ui::EditableTagRow* title = view().row(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    clickOn(title, QPoint(20, title->height() / 2));
    EXPECT_TRUE(waitUntil([&] { return model().editingTag() == QStringLiteral("title"); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return !model().editingTag(); }));
}

// The genre list opens from the chevron and from the keyboard while the genre is edited; choosing a
// genre commits it.
TEST_F(PanelX11, GenreListOpensFromTheChevronAndTheKeyboard) {
    const QString file = copyAs(coverMP3(), QStringLiteral("genre.mp3"));
    showAndWait(file);
    ASSERT_TRUE(waitUntil([&] { return x11.stackingOrder().contains(panel->winId()); }));
    const auto startEdit = [&] {
        // After a write the file is read again: its rows are editable once the check says so again.
        ui::EditableTagRow* genre = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            genre = view().row(QStringLiteral("genre"));
            return genre && model().canEditTags() && !model().isWriting();
        }));
        clickOn(genre, QPoint(20, genre->height() / 2));
        ASSERT_TRUE(waitUntil([&] {
            ui::EditableTagRow* row = view().row(QStringLiteral("genre"));
            return row && row->field() && row->field()->hasFocus() && row->genreButton() &&
                   x11.activeWindow() == panel->winId();
        }));
    };

    startEdit();
    QToolButton* chevron = view().row(QStringLiteral("genre"))->genreButton();
    clickOn(chevron, chevron->rect().center());
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr) << "the chevron opened no list";
    EXPECT_EQ(model().editingTag(), QStringLiteral("genre"));
    const QStringList offered = actionTexts(menu);
    ASSERT_GE(offered.size(), 2);
    choose(menu, offered.at(1));
    ASSERT_TRUE(waitUntil([&] { return !model().editingTag() && !model().isWriting(); }));
    EXPECT_TRUE(waitUntil([&] { return tagOf(file, QStringLiteral("genre")) == offered.at(1); }))
        << tagOf(file, QStringLiteral("genre")).value_or(QString()).toStdString();

    // From the keyboard: Alt+Down opens it with the first item ready, Return takes it.
    startEdit();
    xdotool({QStringLiteral("key"), QStringLiteral("alt+Down")});
    menu = openMenu();
    ASSERT_NE(menu, nullptr) << "Alt+Down opened no list";
    const QString first = actionTexts(menu).value(0);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return !model().editingTag() && !model().isWriting(); }));
    EXPECT_TRUE(waitUntil([&] { return tagOf(file, QStringLiteral("genre")) == first; }))
        << tagOf(file, QStringLiteral("genre")).value_or(QString()).toStdString();
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == standInWindow; }));
}

} // namespace
} // namespace auralens::test
