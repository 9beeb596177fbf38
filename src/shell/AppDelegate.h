#pragma once

#include "platform/FileManagerSelection.h"
#include "platform/HotKey.h"
#include "platform/WindowActivation.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace auralens {

class ActiveWindowMonitor;
class AlertPresenter;
class AppSettings;
class FileInfoModel;
class HotKeyService;
class StatusItem;
struct TonewrightApp;
class UserDefaults;

// What the delegate needs of the info panel.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    virtual FileInfoModel& model() = 0;
    virtual void show(const QString& path) = 0;
    virtual void updateTitle(const QString& path) = 0;
    virtual void orderOut() = 0;
    virtual bool isShownOnScreen() const = 0;
    // True while the panel runs one of its modal dialogs: the dialog's answer still belongs to the
    // panel's file, so the panel must stay.
    virtual bool isRunningDialog() const { return false; }
};

// Starts the shell and turns the user's actions into panel operations: the global shortcut opens the
// panel on the file manager's selection, the panel follows that selection while it is open, the arrow
// keys step through a multi-selection, and Escape, the shortcut or another application closes it.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Services {
        PanelHost& panel;
        AppSettings& settings;
        UserDefaults& defaults; // where "didLaunchBefore" lives
        HotKeyService& hotKeys;
        FileManagerSelection& selection;
        WindowActivation& windows;
        ActiveWindowMonitor& monitor;
        AlertPresenter* alerts = nullptr;
        // Escape, Space and the arrows while the panel is open; `hotKeys` when none. Where keys cannot
        // be taken from other applications the panel takes the keyboard instead (a service that takes
        // nothing).
        HotKeyService* panelHotKeys = nullptr;
    };

    // The steps other parts of the application add to start-up and to the menu. Each does nothing until
    // the application installs it.
    struct Hooks {
        // Offers to move into an application folder; true when the application is moving (and quits).
        std::function<bool()> moveToApplicationsIfNeeded = [] { return false; };
        // Puts back what an interrupted tag write left behind.
        std::function<void()> recoverInterruptedWrites = [] {};
        std::function<void()> checkForUpdatesInBackgroundIfDue = [] {};
        std::function<void()> checkForUpdates = [] {};
        std::function<void()> trackLaunch = [] {};
        std::function<void()> trackPanelOpen = [] {};
        std::function<void()> showSettingsWindow = [] {};
        std::function<void()> showAboutPanel = [] {};
        std::function<void(const TonewrightApp&, const QStringList& files)> handOff;
        std::function<void()> beep = [] {};
        std::function<void()> quit = [] {};
    };

    AppDelegate(Services services, Hooks hooks, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence once the application object runs. False when the application must quit
    // (it is moving itself).
    bool launchFinished();

    // The tray item; none before launchFinished().
    StatusItem* statusItem() const { return statusItem_.get(); }

    // Actions (public for the single-instance channel, the menu and tests).
    void toggle();
    void showFileManagerSelection();
    void openFiles(const QStringList& paths);
    void reopen();
    void hidePanel();
    void step(int step);
    void setPanelHotKeysSuspended(bool suspend);
    // Where the keyboard focus went on the desktop (the accessibility bus tells): the panel's keys are
    // released while a text field has it.
    void keyboardFocusChanged(qint64 pid, bool textEntry);
    void updateToggleHotKey(bool reload);
    void appActivated();
    void renamed(const QString& oldURL, const QString& newURL);
    // Runs before quitting: waits for the tag writes.
    void willTerminate();

    // Inspection for tests.
    const QStringList& browseList() const { return browseList_; }
    int browseIndex() const { return browseIndex_; }
    const QStringList& fileManagerSelection() const { return fileManagerSelection_; }
    bool hasToggleHotKey() const { return toggleHotKey_ != nullptr; }
    bool hasPanelHotKeys() const { return escapeHotKey_ != nullptr; }
    bool hasArrowHotKeys() const { return !arrowHotKeys_.empty(); }
    bool isFollowing() const { return following_; }

    // The file manager whose window is active, if one is.
    std::optional<FileManagerSelection::Window> activeFileManager() const;

    // The selection being read when the shortcut opened the panel is a multi-step exchange with another
    // process; when it answers after this long it is too late to open the panel.
    static constexpr int openTimeoutMs = 5000;

Q_SIGNALS:
    // The panel now shows `browseList()[browseIndex()]` (tests and figures wait for it).
    void currentShown(const QString& path);
    // The toggle shortcut could not be taken (another application holds it).
    void shortcutUnavailable(const QString& display);

private:
    void apply(const QStringList& selection);
    void showCurrent();
    void registerPanelHotKeys();
    bool panelKeysAllowed() const;
    void updatePanelHotKeys();
    void updateArrowHotKeys();
    void dropPanelHotKeys();
    void startFollowingSelection();
    void stopFollowingSelection();
    void followSelection();
    bool isAudio(const QString& path) const;
    HotKeyService& panelHotKeys() const {
        return services_.panelHotKeys ? *services_.panelHotKeys : services_.hotKeys;
    }
    bool isOwnWindow(WindowActivation::WindowId window) const;
    void showAccessibilityAlert();

    Services services_;
    Hooks hooks_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<HotKey> toggleHotKey_;
    std::unique_ptr<HotKey> escapeHotKey_;
    std::unique_ptr<HotKey> spaceHotKey_;
    std::vector<std::unique_ptr<HotKey>> arrowHotKeys_;
    bool following_ = false;
    QStringList fileManagerSelection_;
    QDateTime pollPausedUntil_ = QDateTime::fromMSecsSinceEpoch(0);
    bool skipSelectionChange_ = false;
    QStringList browseList_;
    int browseIndex_ = 0;
    // Answers of the file manager that arrive after a newer request (or after the panel closed) are
    // stale; each request carries the generation it was made in.
    quint64 readGeneration_ = 0;
    bool panelKeysSuspended_ = false;
    // The panel's keys belong to an open panel ...
    bool panelKeysWanted_ = false;
    // ... but not while a text field has the keyboard (the process that has it).
    std::optional<qint64> textEntryFocus_;
};

} // namespace auralens
