#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace auralens {
class Analytics;
class DesktopShortcut;
class AppSettings;
class Localizer;
class LoginItem;
class Updater;
class UserDefaults;
class WindowActivation;
} // namespace auralens

namespace auralens::ui {

class ExtensionsField;
class ShortcutRecorder;

// What the settings window works on. Settings, updater and statistics default to the shared
// instances; without a login item the launch-at-login switch is disabled; without an activation the
// window is raised by Qt alone.
struct SettingsEnvironment {
    AppSettings* settings = nullptr;
    Updater* updater = nullptr;
    Analytics* analytics = nullptr;
    LoginItem* loginItem = nullptr;
    WindowActivation* activation = nullptr;
    const Localizer* localizer = nullptr;
    // How the shortcut reaches the application on this desktop; none: a key the application takes.
    DesktopShortcut* desktopShortcut = nullptr;
    // Where the window's place is kept; by default the standard user defaults.
    UserDefaults* defaults = nullptr;
};

// Every preference of the application: the global shortcut, the audio extensions, playback, tag
// writing, launch at login, the update check and the statistics. 460 wide, as high as its content.
// Closing it only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 460;

    explicit SettingsWindow(const SettingsEnvironment& environment, QWidget* parent = nullptr);

    ShortcutRecorder* shortcutRecorder() const { return recorder_; }
    ExtensionsField* extensionsField() const { return extensions_; }
    QCheckBox* autoplayToggle() const { return autoplay_; }
    QComboBox* startPositionPicker() const { return startPosition_; }
    QCheckBox* normalizeToggle() const { return normalize_; }
    QCheckBox* keepDateToggle() const { return keepDate_; }
    QCheckBox* updatesToggle() const { return updates_; }
    QCheckBox* launchAtLoginToggle() const { return launchAtLogin_; }
    QCheckBox* statisticsToggle() const { return statistics_; }
    // Where the desktop delivers the shortcut: what it assigned, or how to bind the command.
    QLabel* desktopShortcutText() const { return desktopText_; }
    QLabel* configurationLineText() const { return configurationLine_; }
    QPushButton* addBindingButton() const { return addBinding_; }
    // Which file managers work fully and which through their menu (Linux).
    QLabel* fileManagersText() const { return fileManagers_; }

private:
    SettingsEnvironment environment_;
    ShortcutRecorder* recorder_ = nullptr;
    ExtensionsField* extensions_ = nullptr;
    QCheckBox* autoplay_ = nullptr;
    QComboBox* startPosition_ = nullptr;
    QCheckBox* normalize_ = nullptr;
    QCheckBox* keepDate_ = nullptr;
    QCheckBox* updates_ = nullptr;
    QCheckBox* launchAtLogin_ = nullptr;
    QCheckBox* statistics_ = nullptr;
    QLabel* desktopText_ = nullptr;
    QLabel* configurationLine_ = nullptr;
    QLabel* fileManagers_ = nullptr;
    QPushButton* addBinding_ = nullptr;
    QLabel* addBindingResult_ = nullptr;

    void addDesktopShortcut(QGroupBox* box);
    void updateDesktopShortcut();
};

// The one settings window of the run, made on the first show() and kept: where the user left it on
// that screen (in this run or an earlier one), else centred.
class SettingsWindowController : public QObject {
public:
    // The name the window's places are kept under.
    static constexpr const char* placeName = "settings";

    explicit SettingsWindowController(SettingsEnvironment environment = {});
    ~SettingsWindowController();

    // Shows the window and brings it to the front on the current workspace.
    void show();
    SettingsWindow* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UserDefaults& placesDefaults() const;
    SettingsEnvironment environment_;
    QPointer<SettingsWindow> window_;
};

} // namespace auralens::ui
