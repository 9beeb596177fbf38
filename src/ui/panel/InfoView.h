#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace auralens {
struct CoverArt;
class FileInfoModel;
class GenreSuggestions;
class Workspace;
} // namespace auralens

namespace auralens::ui {

class CoverView;
class EditableTagRow;
class PlayerBar;
class SpectrogramStrip;

// The panel's content, one column 500 wide: the header (cover, title, artist, album, the player bar)
// or the header of a file that is not audio; the technical rows; the tags, known or all; the lyrics;
// the file name with rename and fill-in; the full path. It follows the model whenever what it shows
// changes. Its widgets live on from one file to the next: texts change in place, and rows are made
// or removed only where the number of rows changes, because making and styling widgets is what a
// change of file would otherwise spend its time on. The player bar lives on too, so a seek in
// progress survives.
class InfoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 500;
    static constexpr int margin = 20;
    static constexpr int minimumLabelWidth = 100;
    static constexpr int maximumLabelWidth = 170;

    InfoView(FileInfoModel& model, GenreSuggestions& genres, Workspace* workspace, QWidget* parent = nullptr);
    ~InfoView() override;

    // Brings the view up to date now (normally a change is applied on the next turn of the event loop,
    // once per burst).
    void rebuild();
    int labelWidth() const { return labelWidth_; }
    // The stem for cover files: "Album Artist - Album", or the file's name, or "cover".
    QString coverFileName() const;

    PlayerBar* playerBar() const { return playerBar_; }
    SpectrogramStrip* spectrogramStrip() const { return spectrogramStrip_; }
    CoverView* coverView() const;
    // The shown row of the key, the shown button with the text; none when not shown.
    EditableTagRow* row(const QString& key) const;
    QPushButton* button(const QString& text) const;

    QSize sizeHint() const override;

    // Ctrl+C in the panel: the text selected in a value, else the row that has the focus as
    // "Label: value". False when there is nothing to copy.
    bool copySelectionOrFocusedRow();
    // The copy menu of the row that `widget` belongs to (Copy Value, Copy Row, and Edit when the row is
    // editable); none for a widget outside the rows.
    QMenu* makeCopyMenu(QWidget* widget, QWidget* parent);

Q_SIGNALS:
    // After every update: the panel refits itself.
    void rebuilt();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class RowGrid;
    struct Section;
    struct Parts;

    void scheduleRebuild();
    void updateHeader();
    void updateNotAudioHeader();
    void updateBody();
    void updateTags();
    void updateLyrics();
    void updateFile();
    int measureLabelWidth() const;

    QPointer<FileInfoModel> model_;
    GenreSuggestions& genres_;
    Workspace* workspace_;
    QWidget* content_ = nullptr;
    PlayerBar* playerBar_ = nullptr;
    SpectrogramStrip* spectrogramStrip_ = nullptr;
    std::unique_ptr<Parts> parts_;
    int labelWidth_ = minimumLabelWidth;
    std::optional<QString> shownFile_;
    QTimer rebuildTimer_;
};

} // namespace auralens::ui
