#pragma once

// In-memory stand-ins for the desktop around the delegate: the panel, the hot-key service, the file
// manager's selection, the window manager's idea of the active window, and the pointer.
#include "common/TestSupport.h"

#include "panel/FileInfoModel.h"
#include "platform/ActiveWindowMonitor.h"
#include "platform/FileManagerSelection.h"
#include "platform/HotKeyService.h"
#include "platform/WindowActivation.h"
#include "playback/engine/NullAudioOutput.h"
#include "settings/AppSettings.h"
#include "shell/AppDelegate.h"
#include "support/UserDefaults.h"
#include "tagging/GenreSuggestions.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <map>

namespace auralens::test {

class FakePanel : public PanelHost {
public:
    FakePanel(AppSettings& settings, GenreSuggestions& genres)
        : model_(settings, genres, std::make_unique<NullAudioOutput>()) {}
    FileInfoModel& model() override { return model_; }
    void show(const QString& path) override {
        shown << path;
        visible = true;
        model_.load(path);
    }
    void updateTitle(const QString& path) override { titles << path; }
    void orderOut() override {
        visible = false;
        model_.unload();
    }
    bool isShownOnScreen() const override { return visible; }
    bool isRunningDialog() const override { return runningDialog; }

    QStringList shown;
    bool runningDialog = false;
    QStringList titles;
    bool visible = false;

private:
    FileInfoModel model_;
};

class FakeHotKeys : public HotKeyService {
public:
    struct Combination {
        int keyCode;
        int modifiers;
        friend bool operator<(const Combination& a, const Combination& b) {
            return std::pair(a.keyCode, a.modifiers) < std::pair(b.keyCode, b.modifiers);
        }
    };
    bool registerHotKey(quint32 id, int keyCode, int modifiers) override {
        if (taken.contains(keyCode)) return false;
        registered[id] = {keyCode, modifiers};
        return true;
    }
    void unregisterHotKey(quint32 id) override { registered.erase(id); }
    bool has(int keyCode, int modifiers = 0) const {
        for (const auto& [id, c] : registered)
            if (c.keyCode == keyCode && c.modifiers == modifiers) return true;
        return false;
    }
    // Presses a registered combination; false when nothing holds it.
    bool press(int keyCode, int modifiers = 0) {
        for (const auto& [id, c] : registered)
            if (c.keyCode == keyCode && c.modifiers == modifiers) {
                pressed(id);
                return true;
            }
        return false;
    }
    std::map<quint32, Combination> registered;
    QList<int> taken; // key codes another client holds
};

class FakeSelection : public FileManagerSelection {
public:
    void read(const Window& window, Completion done) override {
        ++reads;
        lastWindow = window;
        Snapshot snapshot;
        snapshot.paths = paths;
        snapshot.failure = failure;
        snapshot.selectedCount = selectedCount ? selectedCount : int(paths.size());
        if (!failure && paths.isEmpty()) snapshot.failure = Failure::nothingSelected;
        if (deferred)
            waiting.push_back([done, snapshot] { done(snapshot); });
        else
            done(snapshot);
    }
    // With `early`, the first of several paths is told at once, the whole answer as read() gives it.
    void readProgressively(const Window& window, Completion first, Completion done) override {
        if (early && first && paths.size() > 1) first(Snapshot{{paths.first()}, std::nullopt, 1});
        read(window, std::move(done));
    }
    void follow(const std::optional<Window>& window) override { followed = window; }
    // Answers the deferred reads in order.
    void answer() {
        auto pending = std::move(waiting);
        waiting.clear();
        for (auto& f : pending)
            f();
    }

    QStringList paths;
    std::optional<Failure> failure;
    int selectedCount = 0;
    bool deferred = false;
    bool early = false;
    std::vector<std::function<void()>> waiting;
    int reads = 0;
    Window lastWindow;
    std::optional<Window> followed;
};

class FakeWindows : public WindowActivation {
public:
    struct Info {
        QString windowClass;
        qint64 pid;
    };
    std::optional<WindowId> activeWindow() override { return active; }
    bool activate(WindowId window) override {
        active = window;
        return true;
    }
    bool activateOwn(WindowId window) override { return activate(window); }
    QString windowClass(WindowId window) override { return windows.value(window).windowClass; }
    QString windowInstance(WindowId window) override { return windows.value(window).windowClass.toLower(); }
    std::optional<qint64> windowProcess(WindowId window) override {
        if (!windows.contains(window)) return std::nullopt;
        return windows.value(window).pid;
    }
    QList<WindowId> stackingOrder() override { return windows.keys(); }

    std::optional<WindowId> active;
    QHash<WindowId, Info> windows;
};

class FakeMonitor : public ActiveWindowMonitor {
public:
    bool anyMouseButtonPressed() override { return buttonDown; }
    bool buttonDown = false;
};

// A delegate over the fakes, with a file manager window (1), another application's window (2) and
// one of our own (3); the file manager is active.
struct DelegateFixture {
    static constexpr WindowActivation::WindowId fileManager = 1;
    static constexpr WindowActivation::WindowId otherApp = 2;
    static constexpr WindowActivation::WindowId ownWindow = 3;

    DelegateFixture()
        : defaults(QDir(scratchDirectory()).filePath(QStringLiteral("delegate-%1.json").arg(++instances))),
          settings(defaults), genres(defaults), panel(settings, genres) {
        settings.setAutoplay(false);
        windows.windows.insert(fileManager, {QStringLiteral("org.gnome.Nautilus"), 4242});
        windows.windows.insert(otherApp, {QStringLiteral("firefox-esr"), 4343});
        windows.windows.insert(ownWindow, {QStringLiteral("auralens"), QCoreApplication::applicationPid()});
        windows.active = fileManager;
        hooks.beep = [this] { ++beeps; };
        hooks.showSettingsWindow = [this] { ++settingsShown; };
        hooks.trackPanelOpen = [this] { ++panelOpens; };
        hooks.trackLaunch = [this] { ++launches; };
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{panel, settings, defaults, hotKeys, selection, windows, monitor, nullptr},
            hooks);
    }

    void activate(WindowActivation::WindowId window) {
        windows.active = window;
        Q_EMIT monitor.activeWindowChanged();
    }

    inline static int instances = 0;
    UserDefaults defaults;
    AppSettings settings;
    GenreSuggestions genres;
    FakePanel panel;
    FakeHotKeys hotKeys;
    FakeSelection selection;
    FakeWindows windows;
    FakeMonitor monitor;
    AppDelegate::Hooks hooks;
    int beeps = 0;
    int settingsShown = 0;
    int panelOpens = 0;
    int launches = 0;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace auralens::test
