#include "shell/ShellFakes.h"

#include "common/FakeAlertPresenter.h"
#include "tagging/CoverDrop.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace auralens;
using namespace auralens::test;

namespace {

constexpr int shortcutKey = 49;
constexpr int shortcutModifiers = 768;
constexpr int escape = 53, space = 49, left = 123, right = 124, down = 125, up = 126;

QString scratchFile(const QString& name) {
    static int folder = 0;
    QDir dir(scratchDirectory());
    const QString sub = QStringLiteral("delegate-files-%1").arg(++folder);
    dir.mkpath(sub);
    const QString path = dir.filePath(sub + u'/' + name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

class AppDelegateTest : public ::testing::Test, protected DelegateFixture {
protected:
    void SetUp() override { ASSERT_TRUE(delegate->launchFinished()); }
    void pressShortcut() { ASSERT_TRUE(hotKeys.press(shortcutKey, shortcutModifiers)); }
    void select(const QStringList& names) {
        selection.paths.clear();
        for (const QString& name : names)
            selection.paths << scratchFile(name);
    }
};

} // namespace

TEST_F(AppDelegateTest, TheShortcutIsHeldOnlyWhileTheFileManagerIsActive) {
    EXPECT_TRUE(hotKeys.has(shortcutKey, shortcutModifiers));
    activate(otherApp);
    EXPECT_FALSE(hotKeys.has(shortcutKey, shortcutModifiers));
    activate(fileManager);
    EXPECT_TRUE(hotKeys.has(shortcutKey, shortcutModifiers));

    // While the recorder listens the old shortcut does nothing; a new one works once stored.
    settings.setIsRecordingShortcut(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hotKeys.registered.empty());
    settings.setShortcut(Shortcut{0, Shortcut::optionKey, QStringLiteral("Alt+A")});
    settings.setIsRecordingShortcut(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hotKeys.has(0, Shortcut::optionKey));
    EXPECT_FALSE(hotKeys.has(shortcutKey, shortcutModifiers));
    EXPECT_EQ(hotKeys.registered.size(), 1u);
}

TEST_F(AppDelegateTest, OpensOnTheAudioFilesAndStepsThroughThemWithWrapping) {
    select({QStringLiteral("a.mp3"), QStringLiteral("notes.txt"), QStringLiteral("c.FLAC")});
    pressShortcut();
    ASSERT_TRUE(panel.visible);
    EXPECT_EQ(panel.shown, QStringList{selection.paths[0]});
    EXPECT_EQ(delegate->browseList(), (QStringList{selection.paths[0], selection.paths[2]}));
    EXPECT_EQ(panel.model().browseCount(), 2);
    EXPECT_EQ(panelOpens, 1);
    EXPECT_TRUE(selection.followed.has_value());
    EXPECT_EQ(selection.lastWindow.pid, 4242);
    for (int key : {escape, space, left, right, up, down})
        EXPECT_TRUE(hotKeys.has(key)) << key;

    ASSERT_TRUE(hotKeys.press(right));
    EXPECT_EQ(panel.shown.last(), selection.paths[2]);
    ASSERT_TRUE(hotKeys.press(down));
    EXPECT_EQ(panel.shown.last(), selection.paths[0]); // wrapped
    ASSERT_TRUE(hotKeys.press(up));
    EXPECT_EQ(panel.shown.last(), selection.paths[2]);
    EXPECT_EQ(panel.model().browseIndex(), 1);
    panel.model().requestStep(-1);
    EXPECT_EQ(panel.shown.last(), selection.paths[0]);

    // Escape closes the panel and gives back every panel key; the shortcut stays.
    ASSERT_TRUE(hotKeys.press(escape));
    EXPECT_FALSE(panel.visible);
    EXPECT_FALSE(selection.followed.has_value());
    EXPECT_EQ(hotKeys.registered.size(), 1u);
    EXPECT_TRUE(delegate->browseList().isEmpty());
}

TEST_F(AppDelegateTest, NothingAudioSelectedBeepsAndOpensNothing) {
    for (const QStringList& names : {QStringList{QStringLiteral("notes.txt")}, QStringList{}}) {
        select(names);
        pressShortcut();
        EXPECT_FALSE(panel.visible);
    }
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(hotKeys.registered.size(), 1u);
}

TEST_F(AppDelegateTest, OneFileLeavesTheArrowKeysToOthers) {
    select({QStringLiteral("only.wav")});
    pressShortcut();
    EXPECT_TRUE(panel.visible);
    EXPECT_TRUE(hotKeys.has(escape));
    EXPECT_TRUE(hotKeys.has(space));
    for (int key : {left, right, up, down})
        EXPECT_FALSE(hotKeys.has(key)) << key;
}

TEST_F(AppDelegateTest, TheShortcutClosesAnOpenPanel) {
    select({QStringLiteral("a.mp3")});
    pressShortcut();
    ASSERT_TRUE(panel.visible);
    pressShortcut();
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(selection.reads, 1);
}

TEST_F(AppDelegateTest, FollowsTheSelectionButNeverToNothingOrWhileTheMouseIsDown) {
    select({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    pressShortcut();
    const QStringList first = selection.paths;

    select({QStringLiteral("c.mp3")});
    Q_EMIT selection.selectionChanged();
    EXPECT_EQ(panel.shown.last(), selection.paths[0]);
    // Only one file now: no arrows.
    EXPECT_FALSE(hotKeys.has(right));

    // An empty selection keeps what is shown.
    const QString shown = panel.shown.last();
    selection.paths.clear();
    Q_EMIT selection.selectionChanged();
    EXPECT_EQ(panel.shown.last(), shown);

    // A held button postpones the switch until it is released.
    selection.paths = first;
    monitor.buttonDown = true;
    Q_EMIT selection.selectionChanged();
    EXPECT_EQ(panel.shown.last(), shown);
    monitor.buttonDown = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.shown.last() == first[0]; }, 2000));
    EXPECT_TRUE(hotKeys.has(right));
}

TEST_F(AppDelegateTest, AnotherApplicationClosesThePanelButOurOwnWindowDoesNot) {
    select({QStringLiteral("a.mp3")});
    pressShortcut();
    activate(ownWindow);
    EXPECT_TRUE(panel.visible);
    activate(fileManager);
    EXPECT_TRUE(panel.visible);
    activate(otherApp);
    EXPECT_FALSE(panel.visible);
    EXPECT_FALSE(hotKeys.has(escape));
    // The shortcut is free for the other application, and opens nothing from there.
    EXPECT_FALSE(hotKeys.has(shortcutKey, shortcutModifiers));
    delegate->toggle();
    EXPECT_FALSE(panel.visible);
}

// What the window manager reports on the way between two windows is not another application: no active
// window at all, a window already gone (the dialog that just closed), our own windows, and anything
// while the panel's dialog is open (its answer belongs to the panel's file).
TEST_F(AppDelegateTest, PassesBetweenWindowsKeepThePanel) {
    constexpr WindowActivation::WindowId goneWindow = 99;
    const struct {
        const char* what;
        std::optional<WindowActivation::WindowId> active;
        bool inDialog;
        bool staysOpen;
    } cases[] = {
        {"no active window", std::nullopt, false, true},
        {"a window that is gone", goneWindow, false, true},
        {"our own window", ownWindow, false, true},
        {"the file manager", fileManager, false, true},
        {"another application during a dialog", otherApp, true, true},
        {"another application", otherApp, false, false},
    };
    for (const auto& c : cases) {
        activate(fileManager);
        select({QStringLiteral("a.mp3")});
        pressShortcut();
        ASSERT_TRUE(panel.visible) << c.what;
        panel.runningDialog = c.inDialog;
        windows.active = c.active;
        Q_EMIT monitor.activeWindowChanged();
        EXPECT_EQ(panel.visible, c.staysOpen) << c.what;
        // The panel's keys are held only while the file manager has the keyboard.
        EXPECT_EQ(hotKeys.has(escape), c.active == fileManager) << c.what;
        panel.runningDialog = false;
        delegate->hidePanel();
    }
}

TEST_F(AppDelegateTest, SuspendedPanelKeysReachTheTextFieldAndComeBack) {
    select({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    pressShortcut();
    panel.model().suspendHotKeys(true);
    for (int key : {escape, space, left, right, up, down})
        EXPECT_FALSE(hotKeys.has(key)) << key;
    // A selection change while editing must not take the keys back.
    select({QStringLiteral("c.mp3"), QStringLiteral("d.mp3")});
    Q_EMIT selection.selectionChanged();
    EXPECT_FALSE(hotKeys.has(right));
    panel.model().suspendHotKeys(false);
    for (int key : {escape, space, left, right, up, down})
        EXPECT_TRUE(hotKeys.has(key)) << key;
}

// The panel's keys are the file manager's keys taken for a while: never while a text field has the
// keyboard (renaming a file needs its space), nor while one of our own windows has it (the panel
// handles them there itself).
TEST_F(AppDelegateTest, PanelKeysAreReleasedWhileATextFieldOrOurWindowHasTheKeyboard) {
    select({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    pressShortcut();
    const auto held = [&] {
        const bool all = hotKeys.has(escape) && hotKeys.has(space) && hotKeys.has(left) && hotKeys.has(down);
        const bool none =
            !hotKeys.has(escape) && !hotKeys.has(space) && !hotKeys.has(left) && !hotKeys.has(down);
        EXPECT_TRUE(all || none);
        return all;
    };
    ASSERT_TRUE(held());
    Q_EMIT selection.keyboardFocusChanged(4242, true); // the rename field
    EXPECT_FALSE(held());
    EXPECT_TRUE(panel.visible);
    // Another program's focus moving in the background changes nothing.
    Q_EMIT selection.keyboardFocusChanged(4343, false);
    EXPECT_FALSE(held());
    Q_EMIT selection.keyboardFocusChanged(4242, false); // back in the file view
    EXPECT_TRUE(held());

    activate(ownWindow);
    EXPECT_FALSE(held());
    EXPECT_TRUE(panel.visible);
    activate(fileManager);
    EXPECT_TRUE(held());

    // A text field of a window that is no longer active says nothing any more: its word is dropped.
    Q_EMIT selection.keyboardFocusChanged(4242, true);
    EXPECT_FALSE(held());
    activate(ownWindow);
    activate(fileManager);
    EXPECT_TRUE(held());

    // A text field that takes the focus while an edit holds the keys back keeps them back afterwards.
    panel.model().suspendHotKeys(true);
    Q_EMIT selection.keyboardFocusChanged(4242, true);
    panel.model().suspendHotKeys(false);
    EXPECT_FALSE(held());
}

TEST_F(AppDelegateTest, LateAnswersOfTheFileManagerAreDropped) {
    selection.deferred = true;
    select({QStringLiteral("a.mp3")});
    pressShortcut();
    pressShortcut(); // a second press while the first read is out
    activate(otherApp);
    selection.answer();
    EXPECT_FALSE(panel.visible);

    activate(fileManager);
    pressShortcut();
    selection.answer();
    EXPECT_TRUE(panel.visible);

    // A follow read that comes back after the panel closed changes nothing.
    select({QStringLiteral("b.mp3")});
    Q_EMIT selection.selectionChanged();
    ASSERT_TRUE(hotKeys.press(escape));
    selection.answer();
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(panel.shown.size(), 1);
}

// The selection changes again while a follow read is out: that read's answer (taken before the change)
// never reaches the panel, the read the change started does, and the panel ends on the new file.
TEST_F(AppDelegateTest, AChangeDuringAFollowReadIsReadAgain) {
    select({QStringLiteral("a.mp3")});
    pressShortcut();
    ASSERT_TRUE(panel.visible);
    selection.deferred = true;
    select({QStringLiteral("b.mp3")});
    const QString before = selection.paths[0];
    Q_EMIT selection.selectionChanged();
    select({QStringLiteral("c.mp3"), QStringLiteral("d.mp3")});
    const QStringList now = selection.paths;
    Q_EMIT selection.selectionChanged();
    ASSERT_EQ(selection.waiting.size(), 2u) << "the change during the read was not read again";
    selection.answer();
    EXPECT_FALSE(panel.shown.contains(before));
    EXPECT_EQ(panel.shown.last(), now[0]);
    EXPECT_EQ(delegate->browseList(), now);

    // The same when the stale answer comes back before the change is reported.
    select({QStringLiteral("e.mp3")});
    Q_EMIT selection.selectionChanged();
    const QString stale = selection.paths[0];
    select({QStringLiteral("f.mp3")});
    selection.answer();
    EXPECT_EQ(panel.shown.last(), stale);
    Q_EMIT selection.selectionChanged();
    selection.answer();
    EXPECT_EQ(panel.shown.last(), selection.paths[0]);
}

// A selection still being read: its first file shows (and is probed) at once, the rest joins the browse
// list when the whole answer comes, without loading the shown file again. A first item that is no audio
// waits for the whole answer; an early panel closed before the answer stays closed.
TEST_F(AppDelegateTest, TheFirstFileShowsWhileTheRestIsRead) {
    selection.deferred = true;
    selection.early = true;
    select({QStringLiteral("a.mp3"), QStringLiteral("notes.txt"), QStringLiteral("b.mp3")});
    const QStringList all = selection.paths;
    pressShortcut();
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.shown, QStringList{all[0]});
    EXPECT_TRUE(hotKeys.has(escape));
    EXPECT_FALSE(hotKeys.has(right));
    selection.answer();
    EXPECT_EQ(panel.shown, QStringList{all[0]});
    EXPECT_EQ(delegate->browseList(), (QStringList{all[0], all[2]}));
    EXPECT_TRUE(hotKeys.has(right));
    EXPECT_EQ(panelOpens, 1);
    EXPECT_EQ(beeps, 0);

    ASSERT_TRUE(hotKeys.press(escape));
    select({QStringLiteral("notes.txt"), QStringLiteral("c.mp3")});
    pressShortcut();
    EXPECT_FALSE(panel.visible);
    selection.answer();
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.shown.last(), selection.paths[1]);

    ASSERT_TRUE(hotKeys.press(escape));
    select({QStringLiteral("d.mp3"), QStringLiteral("e.mp3")});
    pressShortcut();
    EXPECT_TRUE(panel.visible);
    ASSERT_TRUE(hotKeys.press(escape));
    selection.answer();
    EXPECT_FALSE(panel.visible);
}

TEST_F(AppDelegateTest, CoverDragsAreNeverFollowed) {
    select({QStringLiteral("a.mp3")});
    pressShortcut();
    const QString shown = panel.shown.last();
    CoverDrop::dragEntered();
    select({QStringLiteral("cover.jpg")});
    Q_EMIT selection.selectionChanged();
    CoverDrop::dragEnded();
    Q_EMIT selection.selectionChanged();
    EXPECT_EQ(panel.shown.last(), shown);
    // The first read after the pause is only recorded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->fileManagerSelection() == selection.paths; }, 5000));
    EXPECT_EQ(panel.shown.last(), shown);
    // The next real change is shown again.
    select({QStringLiteral("b.mp3")});
    Q_EMIT selection.selectionChanged();
    EXPECT_EQ(panel.shown.last(), selection.paths[0]);
}

TEST_F(AppDelegateTest, RenamingKeepsTheListsAndTitleInStep) {
    select({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    pressShortcut();
    const QString renamed = selection.paths[0] + QStringLiteral(".renamed.mp3");
    panel.model().didRename(selection.paths[0], renamed);
    EXPECT_EQ(delegate->browseList().first(), renamed);
    EXPECT_EQ(delegate->fileManagerSelection().first(), renamed);
    EXPECT_EQ(panel.titles, QStringList{renamed});
}

TEST_F(AppDelegateTest, FilesHandedOverOpenThePanelAndReopenShowsTheSettings) {
    const QStringList files{scratchFile(QStringLiteral("x.mp3")), scratchFile(QStringLiteral("y.ogg"))};
    delegate->openFiles(files);
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(delegate->browseList(), files);
    EXPECT_TRUE(hotKeys.has(right));
    const int before = settingsShown;
    delegate->reopen();
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(settingsShown, before + 1);
}

TEST(AppDelegateLaunchTest, FirstLaunchShowsTheSettingsOnce) {
    DelegateFixture first;
    ASSERT_TRUE(first.delegate->launchFinished());
    EXPECT_EQ(first.settingsShown, 1);
    EXPECT_EQ(first.launches, 1);
    EXPECT_EQ(first.defaults.boolean(QStringLiteral("didLaunchBefore")), true);
    // The next launch over the same preferences.
    first.delegate = std::make_unique<AppDelegate>(
        AppDelegate::Services{first.panel, first.settings, first.defaults, first.hotKeys, first.selection,
                              first.windows, first.monitor, nullptr},
        first.hooks);
    ASSERT_TRUE(first.delegate->launchFinished());
    EXPECT_EQ(first.settingsShown, 1);
}

TEST(AppDelegateLaunchTest, ATakenShortcutIsReportedAndMissingAccessibilityShowsTheAlert) {
    DelegateFixture f;
    f.hotKeys.taken = {shortcutKey};
    FakeAlertPresenter alerts;
    f.delegate =
        std::make_unique<AppDelegate>(AppDelegate::Services{f.panel, f.settings, f.defaults, f.hotKeys,
                                                            f.selection, f.windows, f.monitor, &alerts},
                                      f.hooks);
    QSignalSpy unavailable(f.delegate.get(), &AppDelegate::shortcutUnavailable);
    ASSERT_TRUE(f.delegate->launchFinished());
    ASSERT_EQ(unavailable.size(), 1);
    EXPECT_EQ(unavailable.first().first().toString(), QStringLiteral("Shift+Super+Space"));

    f.selection.failure = FileManagerSelection::Failure::notAuthorized;
    f.delegate->showFileManagerSelection();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_FALSE(f.panel.visible);
    EXPECT_EQ(f.beeps, 0);
}

TEST(AppDelegateLaunchTest, MovingToApplicationsStopsTheStart) {
    DelegateFixture f;
    f.hooks.moveToApplicationsIfNeeded = [] { return true; };
    int recovered = 0;
    f.hooks.recoverInterruptedWrites = [&] { ++recovered; };
    f.delegate =
        std::make_unique<AppDelegate>(AppDelegate::Services{f.panel, f.settings, f.defaults, f.hotKeys,
                                                            f.selection, f.windows, f.monitor, nullptr},
                                      f.hooks);
    EXPECT_FALSE(f.delegate->launchFinished());
    EXPECT_EQ(recovered, 1);
    EXPECT_TRUE(f.hotKeys.registered.empty());
    EXPECT_EQ(f.delegate->statusItem(), nullptr);
}
