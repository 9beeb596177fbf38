#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace auralens {
class FileInfoModel;
class GenreSuggestions;
class Workspace;
} // namespace auralens

namespace auralens::ui {

class CoverView;
class EditableTagRow;
class PlayerBar;

// The panel's content, one column 500 wide: the header (cover, title, artist, album, the player bar)
// or the header of a file that is not audio; the technical rows; the tags, known or all; the lyrics;
// the file name with rename and fill-in; the full path. It is rebuilt from the model whenever what it
// shows changes; only the player bar lives on, so a seek in progress survives.
class InfoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 500;
    static constexpr int margin = 20;
    static constexpr int minimumLabelWidth = 100;
    static constexpr int maximumLabelWidth = 170;

    InfoView(FileInfoModel& model, GenreSuggestions& genres, Workspace* workspace, QWidget* parent = nullptr);

    // Rebuilds now (normally a change is applied on the next turn of the event loop, once per burst).
    void rebuild();
    int labelWidth() const { return labelWidth_; }
    // The stem for cover files: "Album Artist - Album", or the file's name, or "cover".
    QString coverFileName() const;

    PlayerBar* playerBar() const { return playerBar_; }
    CoverView* coverView() const;
    EditableTagRow* row(const QString& key) const;
    QPushButton* button(const QString& text) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // After every rebuild: the panel refits itself.
    void rebuilt();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void scheduleRebuild();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildNotAudioHeader(QWidget* parent);
    void buildBody(QVBoxLayout* column, QWidget* parent);
    int measureLabelWidth() const;

    QPointer<FileInfoModel> model_;
    GenreSuggestions& genres_;
    Workspace* workspace_;
    QWidget* content_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    PlayerBar* playerBar_ = nullptr;
    QPointer<CoverView> coverView_;
    int labelWidth_ = minimumLabelWidth;
    QTimer rebuildTimer_;
};

} // namespace auralens::ui
