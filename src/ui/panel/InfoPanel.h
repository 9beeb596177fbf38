#pragma once

#include "panel/FileInfoModel.h"
#include "platform/AlertPresenter.h"
#include "platform/WindowActivation.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace auralens {
class AppSettings;
class AudioOutput;
class GenreSuggestions;
class Share;
class UserDefaults;
class Workspace;
} // namespace auralens

namespace auralens::ui {

class InfoView;
class LargeCoverWindow;
class TitlebarButtons;
class BrowseControls;

// The desktop services the panel uses; none is owned, each must outlive the panel. Without
// `activation` the panel cannot hand the keyboard back to the window that had it; without
// `workspace` there is no open-with menu and no file icon; without `share` no share menu.
struct PanelServices {
    WindowActivation* activation = nullptr;
    Workspace* workspace = nullptr;
    Share* share = nullptr;
    // What the model is built over; by default the shared settings and genre suggestions. The audio
    // output is made by the executable's main (without one, playing reports that no device is there).
    AppSettings* settings = nullptr;
    GenreSuggestions* genres = nullptr;
    std::function<std::unique_ptr<AudioOutput>()> audioOutput;
    // Where no application may take keys from the others (Wayland), the panel takes the keyboard when
    // it opens instead, so that Escape, Space and the arrows reach it; the user gives it back with
    // Escape or a click into the file manager.
    bool takesKeyboardWhenOpened = false;
    // Where the places the user moved the panel to are kept; by default the standard user defaults.
    UserDefaults* defaults = nullptr;
};

// The floating panel beside the file manager: it shows the model's file, floats above the other
// windows without taking the keyboard, fits its height to its content, opens on the screen under
// the mouse, takes the keyboard only while a value is being edited (and gives it back to the window
// that had it), and hosts the large cover window and the cover actions with their dialogs.
class InfoPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 500;
    static constexpr int titleBarHeight = 38;

    explicit InfoPanel(PanelServices services, QWidget* parent = nullptr);
    ~InfoPanel() override;

    FileInfoModel& model();

    // Shows a file: closes the large cover, loads the file, scrolls to the top; a hidden panel is
    // fitted and placed on the screen under the mouse first. Never activates the application, unless
    // the panel takes the keyboard when opened (see PanelServices).
    void show(const QString& path);
    // "Auralens: NAME" (the title is not drawn, but window lists and tests read it).
    void updateTitle(const QString& path);
    // Closes the large cover, hides the panel and unloads the model.
    void orderOut();
    bool isShownOnScreen() const;

    void fitToContent();
    void centerOnActiveScreen();
    // The place of a panel that is about to appear, on the screen under the mouse: where the user last
    // moved it on that screen; else beside the active window (the file manager) where the window system
    // tells where that is and there is room; else centred. Always inside the screen's visible part.
    void placeOnActiveScreen();
    // The name the panel's places are kept under.
    static constexpr const char* placeName = "panel";
    // Runs a modal dialog the way every alert and file dialog of the panel runs: the hot keys are
    // suspended and the keyboard is taken for it, then given back to the window that had it.
    void runDialog(const std::function<void()>& action);
    bool isRunningDialog() const { return dialogDepth_ > 0; }

    // Cover actions (the writing itself is the model's).
    void showLargeCover(const CoverArt& cover, const QString& name);
    void replaceCover(const QString& name);
    FileInfoModel::CoverDropHandler dropCover(const QString& name);
    void removeCover(const QString& name);
    void saveCover(const CoverArt& cover, const QString& name);
    LargeCoverWindow* largeCoverWindow() const;
    void closeLargeCover();

    // The dialogs, replaceable so that tests can answer them. Each runs inside runDialog().
    // Returns the chosen image file, or none when cancelled.
    std::function<std::optional<QString>(const QString& message)> chooseImageFile;
    // Returns where to save, or none when cancelled.
    std::function<std::optional<QString>(const QString& proposedName)> chooseSaveLocation;
    // Shows an alert and returns the index of the chosen button (-1 when dismissed).
    std::function<int(const Alert& alert)> showAlert;

    InfoView* infoView() const { return view_; }
    QScrollArea* scrollArea() const { return scroll_; }
    TitlebarButtons* titlebarButtons() const { return titlebarButtons_; }
    BrowseControls* browseControls() const { return browse_; }
    const PanelServices& services() const { return services_; }
    // Whether the panel has the keyboard (an edit, a click into it), not the window it came from.
    bool hasKeyboard() const;
    // The window that had the keyboard before an edit took it.
    std::optional<WindowActivation::WindowId> keyboardOwner() const { return keyboardOwner_; }

Q_SIGNALS:
    // The close button was pressed (the model's requestClose has been called too).
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Alerts;

    // The file shown last, until the window system has its pixels (for the timing log).
    QString paintPending_;

    void takeKeyboard(bool take);
    void handBackKeyboard();
    void allowFocus(bool allow);
    void writeCover(const EmbeddableImage& image, const QString& name);
    void embedCover(bool wasOpen, const std::optional<CoverArt>& cover, const QString& name);
    void coverChanged(const std::optional<CoverArt>& cover, const QString& name);
    void placeLargeCover();
    // Tells that an action was not carried out because its file left the panel while the user chose
    // (a dialog was open, an image was being read).
    void reportFileGone(const char* whatFailed, const std::optional<QString>& file);
    void scheduleFit();
    std::optional<WindowActivation::WindowId> ownWindow();
    QString dialogFolder() const;
    void applyExactTitle();
    bool isOwnWindow(WindowActivation::WindowId window) const;
    // The topmost window of another application: where the user was before the panel or its dialog
    // took the keyboard, when the window manager no longer says.
    std::optional<WindowActivation::WindowId> topmostOtherWindow() const;
    UserDefaults& placesDefaults() const;

    PanelServices services_;
    std::unique_ptr<FileInfoModel> model_;
    std::unique_ptr<Alerts> alerts_;
    QScrollArea* scroll_ = nullptr;
    InfoView* view_ = nullptr;
    TitlebarButtons* titlebarButtons_ = nullptr;
    BrowseControls* browse_ = nullptr;
    QTimer fitTimer_;
    std::optional<WindowActivation::WindowId> keyboardOwner_;
    // Set while the user drags the panel (its moves are remembered), not while the panel places itself.
    bool userMoving_ = false;
    // Where the left button went down on the background, until the pointer has moved far enough for a
    // drag.
    std::optional<QPoint> movePress_;
    QTimer handBack_;
    QTimer rememberTimer_;
    QPointer<LargeCoverWindow> coverWindow_;
    int dialogDepth_ = 0;
};

} // namespace auralens::ui
