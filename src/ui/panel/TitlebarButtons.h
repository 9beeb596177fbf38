#pragma once

#include "platform/Workspace.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace auralens {
struct Alert;
class AlertPresenter;
class FileInfoModel;
class Share;
struct TonewrightApp;
} // namespace auralens

namespace auralens::ui {

// Steps through a multi-selection: ‹ "3 of 5" ›. Empty for a single file.
class BrowseControls : public QWidget {
    Q_OBJECT
public:
    explicit BrowseControls(FileInfoModel& model, QWidget* parent = nullptr);
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QLabel* positionLabel() const { return position_; }

private:
    void refresh();
    QPointer<FileInfoModel> model_;
    QToolButton* previous_ = nullptr;
    QLabel* position_ = nullptr;
    QToolButton* next_ = nullptr;
};

// The panel's toolbar for one file: the companions (lyrics, convert), copy as text, share, open in.
class PanelToolbar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const TonewrightApp&)> handOff;
        std::function<void()> copyInfo;
        std::function<void()> didOpen;
        // Tells the user why a share action failed.
        std::function<void(const Alert&)> alert;
    };
    static constexpr int copiedMs = 1200;

    PanelToolbar(const QString& file, bool isAudio, Actions actions, Workspace* workspace, Share* share,
                 QWidget* parent = nullptr);

    QToolButton* lyricsButton() const { return lyrics_; }
    QToolButton* convertButton() const { return convert_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* shareButton() const { return share_; }
    QToolButton* openButton() const { return open_; }
    bool copied() const { return copied_; }

private:
    void addOpenIn();
    void setCopied(bool copied);

    QString file_;
    Actions actions_;
    Workspace* workspace_;
    QToolButton* lyrics_ = nullptr;
    QToolButton* convert_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* share_ = nullptr;
    QToolButton* open_ = nullptr;
    bool copied_ = false;
    QTimer copiedTimer_;
};

// The right side of the panel's title bar: the toolbar for the model's file, rebuilt when the file
// changes.
class TitlebarButtons : public QWidget {
    Q_OBJECT
public:
    TitlebarButtons(FileInfoModel& model, Workspace* workspace, Share* share, AlertPresenter* alerts,
                    QWidget* parent = nullptr);
    PanelToolbar* toolbar() const { return toolbar_; }

private:
    void rebuild();
    QPointer<FileInfoModel> model_;
    Workspace* workspace_;
    Share* share_;
    // The panel's alerts, which live as long as the panel.
    AlertPresenter* alerts_;
    QPointer<PanelToolbar> toolbar_;
    QString shownFile_;
    bool shownIsAudio_ = false;
};

} // namespace auralens::ui
