#include "ui/panel/EditableTagRow.h"

#include "panel/FileInfoModel.h"
#include "support/DispatchQueue.h"
#include "support/Localizer.h"
#include "tagging/GenreSuggestions.h"
#include "ui/common/Hud.h"
#include "ui/common/IconButton.h"
#include "ui/common/Icons.h"
#include "ui/common/Text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

namespace auralens::ui {

namespace {
const QString genreKey = QStringLiteral("genre");
constexpr int genreMenuLimit = 25;
constexpr int displayLines = 6;
} // namespace

// TagEditField

TagEditField::TagEditField(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setBackgroundVisible(false);
    // Drawn by the panel's style sheet: transparent over the row's own field background.
    setObjectName(QStringLiteral("tagEditField"));
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, &TagEditField::fitHeight);
}

bool TagEditField::isComposing() const {
    const QTextBlock block = textCursor().block();
    return block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

void TagEditField::fitHeight() {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, maximumLines);
    const int height = lines * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin()) + 2;
    if (height != this->height()) setFixedHeight(height);
    setVerticalScrollBarPolicy(lines >= maximumLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TagEditField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        onSubmit();
        return;
    case Qt::Key_Escape:
        event->accept();
        onCancel();
        return;
    case Qt::Key_F4:
        event->accept();
        onMenu();
        return;
    case Qt::Key_Down:
        if (event->modifiers() & Qt::AltModifier) {
            event->accept();
            onMenu();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        return;
    default:
        QPlainTextEdit::keyPressEvent(event);
    }
}

void TagEditField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (retired) return;
    // A menu of the row (Popup) or a rebuilt row taking over (Other) is no leaving.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ActiveWindowFocusReason:
        onLeave();
        break;
    default:
        break;
    }
}

void TagEditField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

// EditableTagRow

EditableTagRow::EditableTagRow(FileInfoModel& model, GenreSuggestions& genres, QWidget* parent)
    : QWidget(parent), model_(&model), genres_(genres) {
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    valueLabel_ = new QLabel(this);
    valueLabel_->setWordWrap(true);
    valueLabel_->setTextFormat(Qt::PlainText);
    Hud::setTextColor(valueLabel_, Hud::primaryText());
    valueLabel_->setCursor(Qt::IBeamCursor);
    valueLabel_->setAccessibleDescription(Localizer::ui().text(L10N("Edits the tag")));
    valueLabel_->setContentsMargins(2, 1, 2, 1);
    valueLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(valueLabel_, 1);
    // Tab reaches the row once the panel has the keyboard; Return or F2 edits it.
    setFocusPolicy(Qt::TabFocus);
}

void EditableTagRow::setContent(const QString& key, const QString& label, const QString& value,
                                std::optional<QString> display, const QString& menuTitle,
                                QList<MenuItem> menu, int valueWidth) {
    // Another key in this place: an edit of the old one is not carried over.
    if (key != key_) dropEditor();
    key_ = key;
    value_ = value;
    menuTitle_ = menuTitle;
    menu_ = std::move(menu);
    setAccessibleName(label);
    if (field_) field_->setAccessibleName(label);
    const bool editing = model_ && model_->editingTag() == key_;
    if (editing && !field_) {
        buildEditor();
    } else if (!editing && field_) {
        dropEditor();
    }
    if (!editing) updateDisplay(display.value_or(value), valueWidth);
    for (QWidget* part : std::initializer_list<QWidget*>{valueLabel_, savingLabel_, menuButton_})
        if (part && editing) part->hide();
}

void EditableTagRow::updateDisplay(const QString& shown, int valueWidth) {
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->setContentsMargins(0, 0, 0, 0);
    const bool saving = model_ && model_->savingTag() == key_;
    const Localizer& l = Localizer::ui();
    int reserved = menu_.isEmpty() ? 0 : 26;
    if (saving) {
        if (!savingLabel_) {
            savingLabel_ = new QLabel(l.text(L10N("Saving…")), this);
            Hud::setTextColor(savingLabel_, Hud::secondaryText());
            layout->insertWidget(1, savingLabel_, 0, Qt::AlignTop);
        }
        reserved += savingLabel_->sizeHint().width() + 4;
    }
    if (savingLabel_) savingLabel_->setVisible(saving);
    valueLabel_->setText(elideLines(shown, font(), valueWidth - reserved - 4, displayLines));
    valueLabel_->show();
    if (!menu_.isEmpty() && !menuButton_) {
        menuButton_ = new QToolButton(this);
        menuButton_->setObjectName(QStringLiteral("rowMenuButton"));
        menuButton_->setAutoRaise(true);
        menuButton_->setIcon(Icons::icon(QStringLiteral("wand.and.stars"), 14, Hud::secondaryText()));
        menuButton_->setIconSize(QSize(14, 14));
        menuButton_->setFixedSize(22, 20);
        menuButton_->setFocusPolicy(Qt::NoFocus);
        menuButton_->setPopupMode(QToolButton::InstantPopup);
        menuButton_->setMenu(new QMenu(menuButton_));
        layout->insertWidget(savingLabel_ ? 2 : 1, menuButton_, 0, Qt::AlignTop);
    }
    if (menuButton_) {
        menuButton_->setVisible(!menu_.isEmpty());
        setHelpText(menuButton_, menuTitle_);
        QMenu* popup = menuButton_->menu();
        popup->clear();
        // A heading the HUD's menu style draws (it draws a section as a bare line).
        QAction* heading = popup->addAction(menuTitle_);
        heading->setEnabled(false);
        QFont bold = popup->font();
        bold.setWeight(QFont::DemiBold);
        heading->setFont(bold);
        popup->addSeparator();
        for (const MenuItem& item : menu_) {
            auto action = item.action;
            popup->addAction(item.title, this, [action] { action(); });
        }
    }
}

void EditableTagRow::buildEditor() {
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->setContentsMargins(1, 1, 1, 1);
    field_ = new TagEditField(this);
    field_->setAccessibleName(accessibleName());
    updatingField_ = true;
    field_->setPlainText(model_->tagDraft());
    field_->moveCursor(QTextCursor::End);
    updatingField_ = false;
    previousDraft_ = model_->tagDraft();
    layout->addWidget(field_, 1);
    if (key_ == genreKey) {
        genreButton_ = new QToolButton(this);
        genreButton_->setAutoRaise(true);
        genreButton_->setIcon(Icons::icon(QStringLiteral("chevron.down"), 12, Hud::secondaryText()));
        genreButton_->setIconSize(QSize(12, 12));
        genreButton_->setFixedSize(22, 20);
        setHelpText(genreButton_, Localizer::ui().text(L10N("Genres")));
        // A click on the chevron must leave the keyboard in the field: a button that takes no focus
        // lets the click give it to the scroll area around the rows, and the field's losing it ends
        // the edit. Through the proxy the click "focuses" the field, which has it already.
        genreButton_->setFocusPolicy(Qt::ClickFocus);
        genreButton_->setFocusProxy(field_);
        // Opened from the event loop, not from inside the button's own signal: choosing an item ends
        // the edit, which takes the button away.
        connect(genreButton_, &QToolButton::pressed, this,
                [this] { QTimer::singleShot(0, this, &EditableTagRow::openGenreMenu); });
        layout->addWidget(genreButton_, 0, Qt::AlignTop);
    }
    QPointer<EditableTagRow> self(this);
    field_->onSubmit = [self] {
        if (self && self->model_) self->model_->commitTagEdit();
    };
    field_->onCancel = [self] {
        if (self && self->model_) self->model_->endTagEdit();
    };
    field_->onMenu = [self] {
        if (self && self->genreButton_) self->openGenreMenu();
    };
    field_->onLeave = [self] {
        if (self && self->model_ && self->model_->editingTag() == self->key_) self->model_->commitTagEdit();
    };
    connect(field_, &QPlainTextEdit::textChanged, this, &EditableTagRow::draftChangedInField);
    // Tied to the field, so that a later field of this row is not told twice.
    connect(model_, &FileInfoModel::tagDraftChanged, field_, [this] { draftChangedInModel(); });
    // Focus on the next turn, once the panel has the keyboard.
    QTimer::singleShot(0, field_, [field = QPointer<TagEditField>(field_)] {
        if (!field) return;
        field->setFocus(Qt::OtherFocusReason);
        field->moveCursor(QTextCursor::End);
    });
    update();
}

void EditableTagRow::dropEditor() {
    if (!field_) return;
    // The edit is over in the model; the field must not commit when it loses the focus on its way out.
    field_->retired = true;
    // Nor may a genre be chosen for it any more.
    if (genreMenu_) genreMenu_->hide();
    for (QWidget* part : std::initializer_list<QWidget*>{field_, genreButton_}) {
        if (!part) continue;
        part->hide();
        part->setParent(nullptr);
        part->deleteLater();
    }
    field_ = nullptr;
    genreButton_ = nullptr;
    update();
}

QStringList EditableTagRow::genreMenuItems() const {
    const QString draft = model_ ? model_->tagDraft() : QString();
    const QString query = draft == value_ ? QString() : draft;
    QStringList items = genres_.matching(query, genreMenuLimit);
    if (items.isEmpty()) items = genres_.matching(QString(), genreMenuLimit);
    return items;
}

void EditableTagRow::openGenreMenu() {
    if (!genreButton_ || genreMenu_) return;
    // Not modal: the panel keeps serving its events (the probe's answer, the player) while the list is
    // open, and the list goes with the row if the row goes.
    auto* popup = new QMenu(this);
    genreMenu_ = popup;
    for (const QString& genre : genreMenuItems())
        popup->addAction(genre, this, [this, genre] { chooseGenre(genre); });
    // Opened from the keyboard, the first item is ready for the arrows and Return.
    if (!popup->actions().isEmpty()) popup->setActiveAction(popup->actions().first());
    // Closed without a choice: the edit goes on in the field (a choice ends it right after this).
    connect(popup, &QMenu::aboutToHide, this, [this, popup] {
        genreMenu_ = nullptr;
        // Later: a chosen item is triggered after the list hides.
        popup->deleteLater();
        if (genreButton_) genreButton_->setDown(false);
        if (field_ && model_ && model_->editingTag() == key_) field_->setFocus(Qt::PopupFocusReason);
    });
    popup->popup(genreButton_->mapToGlobal(QPoint(0, genreButton_->height())));
}

void EditableTagRow::chooseGenre(const QString& genre) {
    if (!model_) return;
    model_->setTagDraft(genre);
    model_->commitTagEdit();
}

void EditableTagRow::draftChangedInField() {
    if (updatingField_ || !field_ || !model_) return;
    const QString text = field_->toPlainText();
    updatingField_ = true;
    model_->setTagDraft(text);
    updatingField_ = false;
    if (key_ == genreKey) complete(text);
}

void EditableTagRow::draftChangedInModel() {
    if (updatingField_ || !field_ || !model_) return;
    if (field_->toPlainText() == model_->tagDraft()) return;
    updatingField_ = true;
    field_->setPlainText(model_->tagDraft());
    field_->moveCursor(QTextCursor::End);
    updatingField_ = false;
}

void EditableTagRow::complete(const QString& typed) {
    // The text just inserted by the completion itself.
    if (auto c = genres_.completion(previousDraft_); c && *c == typed && *c != previousDraft_) return;
    const QString old = previousDraft_;
    previousDraft_ = typed;
    // Completion never fights deletion.
    if (old.startsWith(typed)) return;
    if (field_->isComposing()) return;
    const QTextCursor cursor = field_->textCursor();
    if (std::min(cursor.position(), cursor.anchor()) != typed.size() || cursor.hasSelection()) return;
    const std::optional<QString> completion = genres_.completion(typed);
    if (!completion) return;
    previousDraft_ = completion->left(typed.size());
    model_->setTagDraft(*completion);
    // draftChangedInModel put the completion into the field; select the suggested tail so that typing
    // on replaces it and Return accepts it.
    if (field_->toPlainText() == *completion) {
        QTextCursor selection = field_->textCursor();
        selection.setPosition(int(completion->size()));
        selection.setPosition(int(typed.size()), QTextCursor::KeepAnchor);
        field_->setTextCursor(selection);
    }
}

void EditableTagRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (field_) {
        painter.setBrush(QColor(20, 20, 22));
        painter.setPen(QPen(Hud::accent(), 1));
        painter.drawRoundedRect(box, 4, 4);
    } else if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Hud::accent(), 1));
        painter.drawRoundedRect(box, 4, 4);
    } else if (hovering_) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Hud::hoverBorder(), 1));
        painter.drawRoundedRect(box, 4, 4);
    }
}

void EditableTagRow::beginEdit() {
    if (field_ || !model_ || key_.isEmpty()) return;
    model_->beginTagEdit(key_, value_);
}

void EditableTagRow::mousePressEvent(QMouseEvent* event) {
    if (field_ || !model_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    beginEdit();
}

void EditableTagRow::keyPressEvent(QKeyEvent* event) {
    if (!field_ &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_F2)) {
        event->accept();
        beginEdit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditableTagRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void EditableTagRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void EditableTagRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void EditableTagRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace auralens::ui
