#include "shell/AppDelegate.h"

#include "extras/TonewrightApp.h"
#include "panel/FileInfoModel.h"
#include "platform/ActiveWindowMonitor.h"
#include "platform/AlertPresenter.h"
#include "platform/HotKeyService.h"
#include "platform/KeyCodes.h"
#include "platform/WindowActivation.h"
#include "playback/AudioPlayer.h"
#include "settings/AppSettings.h"
#include "shell/StatusItem.h"
#include "support/Localizer.h"
#include "support/Timing.h"
#include "support/UserDefaults.h"
#include "tagging/CoverDrop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace auralens {

namespace {

const QString didLaunchBeforeKey = QStringLiteral("didLaunchBefore");

// Key codes of the panel's keys.
constexpr int escapeKey = 53;
constexpr int spaceKey = 49;
constexpr int leftKey = 123;
constexpr int rightKey = 124;
constexpr int downKey = 125;
constexpr int upKey = 126;

// While a mouse button is held the user may be dragging; look again this much later.
constexpr int mouseRetryMs = 150;

} // namespace

AppDelegate::AppDelegate(Services services, Hooks hooks, QObject* parent)
    : QObject(parent), services_(services), hooks_(std::move(hooks)) {}

AppDelegate::~AppDelegate() {
    CoverDrop::dragEntered = [] {};
    CoverDrop::dragEnded = [] {};
}

bool AppDelegate::launchFinished() {
    hooks_.recoverInterruptedWrites();
    if (hooks_.moveToApplicationsIfNeeded()) return false;

    statusItem_ = std::make_unique<StatusItem>();
    connect(statusItem_.get(), &StatusItem::aboutRequested, this, [this] {
        hidePanel();
        hooks_.showAboutPanel();
    });
    connect(statusItem_.get(), &StatusItem::checkForUpdatesRequested, this, [this] {
        hidePanel();
        hooks_.checkForUpdates();
    });
    connect(statusItem_.get(), &StatusItem::settingsRequested, this, [this] {
        hidePanel();
        hooks_.showSettingsWindow();
    });
    connect(statusItem_.get(), &StatusItem::quitRequested, this, [this] { hooks_.quit(); });
    connect(this, &AppDelegate::shortcutUnavailable, statusItem_.get(), [this](const QString& display) {
        statusItem_->notify(Localizer::ui().format(
            L10N("The shortcut %@ is used by another application. Choose another one in the settings."),
            {display}));
    });

    QPointer<AppDelegate> self(this);
    FileInfoModel& model = services_.panel.model();
    model.requestClose = [self] {
        if (self) self->hidePanel();
    };
    model.suspendHotKeys = [self](bool suspend) {
        if (self) self->setPanelHotKeysSuspended(suspend);
    };
    model.requestHandOff = [self](const TonewrightApp& app) {
        if (!self) return;
        const std::optional<QString> current = self->services_.panel.model().url();
        if (!current) return;
        QStringList files{*current};
        for (const QString& path : std::as_const(self->browseList_))
            if (path != *current && self->isAudio(path)) files << path;
        self->hidePanel();
        if (self->hooks_.handOff)
            self->hooks_.handOff(app, files);
        else
            app.handOff(files);
    };
    model.requestStep = [self](int step) {
        if (self) self->step(step);
    };
    model.didRename = [self](const QString& oldURL, const QString& newURL) {
        if (self) self->renamed(oldURL, newURL);
    };

    // While an image is dragged onto the panel the file manager's selection is the dragged file: it
    // must not replace the panel's file, neither during the drag nor right after it.
    CoverDrop::dragEntered = [self] {
        if (!self) return;
        self->pollPausedUntil_ = QDateTime(QDate(9999, 12, 31), QTime(0, 0));
        self->skipSelectionChange_ = true;
    };
    CoverDrop::dragEnded = [self] {
        if (!self) return;
        self->pollPausedUntil_ = QDateTime::currentDateTimeUtc().addMSecs(1000);
        QTimer::singleShot(1000, self, [self] {
            if (self) self->followSelection();
        });
    };

    connect(&services_.monitor, &ActiveWindowMonitor::activeWindowChanged, this, [this] {
        appActivated();
        // A text field's focus belongs to its window: another window active, and the last word about
        // the focus is stale (a program without accessibility never says where its focus went).
        if (textEntryFocus_) {
            const std::optional<WindowActivation::WindowId> active = services_.windows.activeWindow();
            if (!active || services_.windows.windowProcess(*active) != textEntryFocus_)
                textEntryFocus_.reset();
        }
        updatePanelHotKeys();
        updateToggleHotKey(false);
        if (following_) services_.selection.follow(activeFileManager());
    });
    // The settings announce a change before they store it: look at the new value once it is there.
    connect(
        &services_.settings, &AppSettings::objectWillChange, this, [this] { updateToggleHotKey(true); },
        Qt::QueuedConnection);
    connect(&services_.selection, &FileManagerSelection::selectionChanged, this,
            &AppDelegate::followSelection);
    connect(&services_.selection, &FileManagerSelection::keyboardFocusChanged, this,
            &AppDelegate::keyboardFocusChanged);
    updateToggleHotKey(false);

    hooks_.checkForUpdatesInBackgroundIfDue();
    hooks_.trackLaunch();

    if (!services_.defaults.boolValue(didLaunchBeforeKey)) {
        services_.defaults.set(didLaunchBeforeKey, true);
        hidePanel();
        hooks_.showSettingsWindow();
    }
    return true;
}

std::optional<FileManagerSelection::Window> AppDelegate::activeFileManager() const {
    const std::optional<WindowActivation::WindowId> active = services_.windows.activeWindow();
    if (!active) return std::nullopt;
    FileManagerSelection::Window window;
    window.id = *active;
    window.windowClass = services_.windows.windowClass(*active);
    window.windowInstance = services_.windows.windowInstance(*active);
    if (!FileManagerSelection::isFileManager(window.windowClass, window.windowInstance)) return std::nullopt;
    window.pid = services_.windows.windowProcess(*active).value_or(0);
    return window;
}

bool AppDelegate::isOwnWindow(WindowActivation::WindowId window) const {
    if (services_.windows.windowProcess(window) == QCoreApplication::applicationPid()) return true;
    // A window that has not said its process yet (a dialog being mapped) is still known by its id.
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [window](const QWindow* own) {
        return own->handle() && WindowActivation::WindowId(own->winId()) == window;
    });
}

bool AppDelegate::isAudio(const QString& path) const {
    return services_.settings.audioExtensions().contains(QFileInfo(path).suffix().toLower());
}

void AppDelegate::toggle() {
    timing::mark("toggle");
    if (services_.panel.isShownOnScreen()) {
        hidePanel();
        return;
    }
    if (activeFileManager()) showFileManagerSelection();
}

void AppDelegate::showFileManagerSelection() {
    const std::optional<FileManagerSelection::Window> window = activeFileManager();
    if (!window) return;
    timing::mark("active-window", window->windowClass);
    const quint64 generation = ++readGeneration_;
    QElapsedTimer started;
    started.start();
    QPointer<AppDelegate> self(this);
    auto current = [self, generation, started] {
        return self && generation == self->readGeneration_ && !started.hasExpired(openTimeoutMs);
    };
    auto opened = [self] {
        self->registerPanelHotKeys();
        self->hooks_.trackPanelOpen();
    };
    // The first file of a selection still being read: the panel shows it (and probes it) at once,
    // the browse list follows with the whole answer. Following starts with that answer: a follow read
    // before it would make it stale.
    auto shownEarly = std::make_shared<bool>(false);
    auto first = [self, current, opened, shownEarly](const FileManagerSelection::Snapshot& s) {
        timing::mark("first", s.paths.value(0));
        if (!current() || s.paths.isEmpty() || !self->isAudio(s.paths.first())) return;
        self->apply(s.paths);
        opened();
        *shownEarly = true;
    };
    auto done = [self, current, opened, shownEarly](const FileManagerSelection::Snapshot& s) {
        timing::mark("answer", QString::number(s.paths.size()));
        if (!current()) return;
        if (s.failure == FileManagerSelection::Failure::notAuthorized) {
            self->showAccessibilityAlert();
            return;
        }
        const bool anyAudio =
            std::any_of(s.paths.cbegin(), s.paths.cend(), [&](const QString& p) { return self->isAudio(p); });
        if (!anyAudio) {
            // What showed early stays: the file manager stopped answering in the middle.
            if (*shownEarly)
                self->startFollowingSelection();
            else
                self->hooks_.beep();
            return;
        }
        self->apply(s.paths);
        if (!*shownEarly) opened();
        self->startFollowingSelection();
        if (s.truncated() && self->statusItem_)
            self->statusItem_->notify(Localizer::ui().format(
                L10N("The file manager shows only %lld of the %lld selected items to Auralens. Scroll "
                     "them into view or select fewer to browse them all."),
                {qint64(s.paths.size()), qint64(s.selectedCount)}));
    };
    services_.selection.readProgressively(*window, std::move(first), std::move(done));
}

void AppDelegate::openFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    ++readGeneration_;
    apply(paths);
    registerPanelHotKeys();
    hooks_.trackPanelOpen();
    startFollowingSelection();
}

void AppDelegate::reopen() {
    hidePanel();
    hooks_.showSettingsWindow();
}

void AppDelegate::apply(const QStringList& selection) {
    fileManagerSelection_ = selection;
    QStringList audio;
    for (const QString& path : selection)
        if (isAudio(path)) audio << path;
    if (selection.size() > 1 && !audio.isEmpty()) {
        browseList_ = audio;
        const std::optional<QString>& current = services_.panel.model().url();
        browseIndex_ = current ? std::max(0, int(browseList_.indexOf(*current))) : 0;
    } else {
        browseList_ = selection.isEmpty() ? QStringList{} : QStringList{selection.first()};
        browseIndex_ = 0;
    }
    updateArrowHotKeys();
    showCurrent();
}

void AppDelegate::showCurrent() {
    if (browseIndex_ < 0 || browseIndex_ >= browseList_.size()) return;
    const QString& path = browseList_.at(browseIndex_);
    FileInfoModel& model = services_.panel.model();
    model.setBrowsePosition(browseIndex_, int(browseList_.size()));
    model.setShownFiles(browseList_);
    if (model.url() != path || !services_.panel.isShownOnScreen()) services_.panel.show(path);
    Q_EMIT currentShown(path);
}

void AppDelegate::step(int step) {
    const int count = int(browseList_.size());
    if (count <= 1) return;
    browseIndex_ = ((browseIndex_ + step) % count + count) % count;
    showCurrent();
}

void AppDelegate::hidePanel() {
    ++readGeneration_;
    services_.panel.orderOut();
    panelKeysWanted_ = false;
    dropPanelHotKeys();
    stopFollowingSelection();
    fileManagerSelection_.clear();
    browseList_.clear();
}

void AppDelegate::registerPanelHotKeys() {
    panelKeysWanted_ = true;
    updatePanelHotKeys();
}

bool AppDelegate::panelKeysAllowed() const {
    // The keys are the file manager's own otherwise: the panel handles them itself while it has the
    // keyboard, and a text field (renaming a file, the location bar, a search) needs every key.
    return panelKeysWanted_ && !panelKeysSuspended_ && !textEntryFocus_ &&
           services_.panel.isShownOnScreen() && activeFileManager();
}

void AppDelegate::updatePanelHotKeys() {
    if (!panelKeysAllowed()) {
        dropPanelHotKeys();
        return;
    }
    if (!escapeHotKey_)
        escapeHotKey_ = std::make_unique<HotKey>(panelHotKeys(), escapeKey, 0, [this] { hidePanel(); });
    if (!spaceHotKey_)
        spaceHotKey_ = std::make_unique<HotKey>(
            panelHotKeys(), spaceKey, 0, [this] { services_.panel.model().player().togglePlayback(); });
    updateArrowHotKeys();
}

void AppDelegate::updateArrowHotKeys() {
    if (browseList_.size() < 2 || !escapeHotKey_) {
        arrowHotKeys_.clear();
        return;
    }
    if (!arrowHotKeys_.empty()) return;
    for (const auto& [key, direction] : {std::pair{leftKey, -1}, {upKey, -1}, {rightKey, 1}, {downKey, 1}})
        arrowHotKeys_.push_back(std::make_unique<HotKey>(panelHotKeys(), key, 0,
                                                         [this, direction = direction] { step(direction); }));
}

void AppDelegate::dropPanelHotKeys() {
    escapeHotKey_.reset();
    spaceHotKey_.reset();
    arrowHotKeys_.clear();
}

void AppDelegate::setPanelHotKeysSuspended(bool suspend) {
    panelKeysSuspended_ = suspend;
    updatePanelHotKeys();
}

void AppDelegate::keyboardFocusChanged(qint64 pid, bool textEntry) {
    // Only the active window's focus has the keyboard; another program's focus moving in the background
    // says nothing about it.
    if (const std::optional<WindowActivation::WindowId> active = services_.windows.activeWindow()) {
        const std::optional<qint64> owner = services_.windows.windowProcess(*active);
        if (owner && *owner != pid) return;
    }
    if (textEntry)
        textEntryFocus_ = pid;
    else
        textEntryFocus_.reset();
    updatePanelHotKeys();
}

void AppDelegate::updateToggleHotKey(bool reload) {
    if (!activeFileManager()) {
        toggleHotKey_.reset();
        return;
    }
    const bool recording = services_.settings.isRecordingShortcut();
    if (reload || recording) {
        toggleHotKey_.reset();
        if (recording) return;
    }
    if (toggleHotKey_ || !services_.hotKeys.isAvailable()) return;
    const Shortcut shortcut = services_.settings.shortcut();
    toggleHotKey_ = std::make_unique<HotKey>(services_.hotKeys, shortcut.keyCode, shortcut.carbonModifiers,
                                             [this] { toggle(); });
    if (!toggleHotKey_->isRegistered()) {
        const QString display = shortcutDisplayText(shortcut.keyCode, shortcut.carbonModifiers);
        qWarning("auralens: the shortcut %s cannot be registered; another application holds it",
                 qPrintable(display));
        Q_EMIT shortcutUnavailable(display);
    }
}

void AppDelegate::startFollowingSelection() {
    following_ = true;
    services_.selection.follow(activeFileManager());
}

void AppDelegate::stopFollowingSelection() {
    if (!following_) return;
    following_ = false;
    services_.selection.follow(std::nullopt);
}

void AppDelegate::followSelection() {
    if (!following_ || !services_.panel.isShownOnScreen()) return;
    const std::optional<FileManagerSelection::Window> window = activeFileManager();
    if (!window) return;
    if (services_.monitor.anyMouseButtonPressed()) {
        QTimer::singleShot(mouseRetryMs, this, &AppDelegate::followSelection);
        return;
    }
    // The read that ends a pause runs on a timer of the pause's length: it must not find itself still
    // inside the pause.
    if (QDateTime::currentDateTimeUtc() < pollPausedUntil_) return;
    const quint64 generation = ++readGeneration_;
    timing::mark("follow-read");
    QPointer<AppDelegate> self(this);
    services_.selection.read(*window, [self, generation](const FileManagerSelection::Snapshot& s) {
        timing::mark("follow-answer", s.paths.join(u'|'));
        if (!self || generation != self->readGeneration_ || !self->following_) return;
        // An unreadable selection counts as empty, and an empty one never changes the panel.
        const QStringList paths = s.failure ? QStringList{} : s.paths;
        if (self->skipSelectionChange_) {
            self->skipSelectionChange_ = false;
            if (!paths.isEmpty()) self->fileManagerSelection_ = paths;
            return;
        }
        if (!paths.isEmpty() && paths != self->fileManagerSelection_) self->apply(paths);
    });
}

void AppDelegate::appActivated() {
    const std::optional<WindowActivation::WindowId> active = services_.windows.activeWindow();
    // No active window is a pass between two windows (a dialog opening or closing, the keyboard handed
    // back to the file manager), not another application coming forward.
    if (!active || activeFileManager() || isOwnWindow(*active)) return;
    // A window that tells neither its class nor its process is gone already (the dialog that just
    // closed) or not yet set up: the next change tells where the activation went.
    if (services_.windows.windowClass(*active).isEmpty() && !services_.windows.windowProcess(*active)) return;
    // The dialog's answer would be lost with the panel; the dialog gives the keyboard back when it ends.
    if (services_.panel.isRunningDialog()) return;
    // An answer still on its way is about a window the user has left.
    ++readGeneration_;
    if (services_.panel.isShownOnScreen()) hidePanel();
}

void AppDelegate::renamed(const QString& oldURL, const QString& newURL) {
    for (QString& path : fileManagerSelection_)
        if (path == oldURL) path = newURL;
    for (QString& path : browseList_)
        if (path == oldURL) path = newURL;
    pollPausedUntil_ = QDateTime::currentDateTimeUtc().addMSecs(1000);
    services_.panel.updateTitle(newURL);
}

void AppDelegate::showAccessibilityAlert() {
    if (!services_.alerts) return;
    services_.alerts->run(Alert{
        Localizer::ui().text(L10N("Auralens needs the accessibility bus")),
        Localizer::ui().text(L10N("Auralens reads the file manager's selection through the desktop's "
                                  "accessibility service. Install at-spi2-core and log in again, or turn on "
                                  "\"Assistive Technologies\" in your desktop's accessibility settings.")),
        {Localizer::ui().text(L10N("OK"))}});
}

void AppDelegate::willTerminate() {
    services_.panel.model().finishWrites();
}

} // namespace auralens
