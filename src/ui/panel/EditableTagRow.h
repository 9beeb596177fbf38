#pragma once

#include <QList>
#include <QMenu>
#include <QPair>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace auralens {
class FileInfoModel;
class GenreSuggestions;
} // namespace auralens

namespace auralens::ui {

// The edit field of a row: plain, one to three lines high, Return commits, Escape cancels, leaving it
// (Tab, a click elsewhere, another window) commits.
class TagEditField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TagEditField(QWidget* parent = nullptr);
    // Lines shown before the field scrolls.
    static constexpr int maximumLines = 3;
    void fitHeight();
    // A field being replaced must not commit when the focus moves to its successor.
    bool retired = false;
    std::function<void()> onSubmit = [] {};
    std::function<void()> onCancel = [] {};
    // Alt+Down or F4: the row's list of values (the genres), where it has one.
    std::function<void()> onMenu = [] {};
    std::function<void()> onLeave = [] {};
    bool isComposing() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A tag value (or the file name) that turns into an edit field on a click. All state but the
// presentation lives in the model: the row whose key is the model's editingTag shows the field. A row
// lives on while the panel moves from file to file; setContent gives it what to show, and an edit in
// progress in it survives as long as the model's edit does.
class EditableTagRow : public QWidget {
    Q_OBJECT
public:
    struct MenuItem {
        QString title;
        std::function<void()> action;
    };

    EditableTagRow(FileInfoModel& model, GenreSuggestions& genres, QWidget* parent = nullptr);

    // `display` is shown instead of the value when given (the file name with its extension); the
    // menu, when not empty, sits behind a wand button with `menuTitle` as its tooltip.
    void setContent(const QString& key, const QString& label, const QString& value,
                    std::optional<QString> display, const QString& menuTitle, QList<MenuItem> menu,
                    int valueWidth);

    const QString& key() const { return key_; }
    bool isEditing() const { return field_ != nullptr; }
    TagEditField* field() const { return field_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QToolButton* menuButton() const { return menu_.isEmpty() ? nullptr : menuButton_; }
    QToolButton* genreButton() const { return genreButton_; }
    // The genre list the chevron offers for the current draft.
    QStringList genreMenuItems() const;
    // Starts editing the row's value (a click, Return or F2 on the focused row, the context menu).
    void beginEdit();
    // Opens that list below the chevron (a click on it, Alt+Down or F4 in the field); choosing an item
    // commits it, closing it without a choice goes on editing.
    void openGenreMenu();
    // The genre list while it is open.
    QMenu* genreMenu() const { return genreMenu_; }
    // Chooses a genre from that list: it becomes the value and is committed.
    void chooseGenre(const QString& genre);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateDisplay(const QString& shown, int valueWidth);
    void buildEditor();
    void dropEditor();
    void draftChangedInField();
    void draftChangedInModel();
    void complete(const QString& typed);

    QString key_;
    QString value_;
    QPointer<FileInfoModel> model_;
    GenreSuggestions& genres_;
    QString menuTitle_;
    QList<MenuItem> menu_;
    QLabel* valueLabel_ = nullptr;
    QLabel* savingLabel_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QToolButton* genreButton_ = nullptr;
    TagEditField* field_ = nullptr;
    QPointer<QMenu> genreMenu_;
    QString previousDraft_;
    bool hovering_ = false;
    bool updatingField_ = false;
};

} // namespace auralens::ui
