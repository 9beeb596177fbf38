#include "ShortcutRecorder.h"

#include "ShortcutText.h"

#include "platform/KeyCodes.h"
#include "settings/AppSettings.h"
#include "support/Localizer.h"

#include <QKeyEvent>

namespace auralens::ui {

namespace {

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(AppSettings& settings, const Localizer& localizer, QWidget* parent)
    : QPushButton(parent), settings_(settings), localizer_(localizer) {
    setMinimumWidth(minimumWidth);
    setAutoDefault(false);
    rejection_.setSingleShot(true);
    rejection_.setInterval(rejectionTime);
    connect(&rejection_, &QTimer::timeout, this, [this] {
        rejected_ = false;
        refresh();
    });
    connect(this, &QPushButton::clicked, this, [this] {
        if (recording_)
            stopRecording();
        else
            startRecording();
    });
    connect(&settings_, &AppSettings::shortcutChanged, this, [this] { refresh(); });
    connect(&settings_, &AppSettings::isRecordingShortcutChanged, this, [this] { refresh(); });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    stopRecording();
}

void ShortcutRecorder::startRecording() {
    if (recording_) return;
    recording_ = true;
    settings_.setIsRecordingShortcut(true);
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    refresh();
}

void ShortcutRecorder::stopRecording() {
    if (!recording_) return;
    recording_ = false;
    releaseKeyboard();
    settings_.setIsRecordingShortcut(false);
    refresh();
}

bool ShortcutRecorder::event(QEvent* event) {
    // While recording every key belongs to the recorder: Tab, Return and the window's own shortcuts
    // included.
    if (recording_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        event->accept();
        if (event->type() == QEvent::KeyPress) keyPressed(static_cast<QKeyEvent*>(event));
        return true;
    }
    if (recording_ && event->type() == QEvent::KeyRelease) return true;
    return QPushButton::event(event);
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    // A closed window must not keep the global shortcut switched off.
    stopRecording();
    QPushButton::hideEvent(event);
}

void ShortcutRecorder::keyPressed(QKeyEvent* event) {
    const int key = event->key();
    // A modifier alone is part of a combination still being pressed.
    if (isModifierKey(key)) return;
    if (key == Qt::Key_Escape && carbonModifiersForQt(event->modifiers()) == 0) {
        stopRecording();
        return;
    }
    const std::optional<Shortcut> shortcut = shortcutFromKeyPress(key, event->modifiers(), event->text());
    if (!shortcut) {
        rejected_ = true;
        rejection_.start();
        refresh();
        return;
    }
    settings_.setShortcut(*shortcut);
    stopRecording();
}

void ShortcutRecorder::refresh() {
    QString title;
    if (rejected_)
        title = ShortcutText::withKeyNames(localizer_.text(L10N("Add ⌘, ⌥ or ⌃")));
    else if (settings_.isRecordingShortcut())
        title = localizer_.text(L10N("Press a shortcut…"));
    else
        title = ShortcutText::readable(settings_.shortcut().display);
    setText(title);
    // The one colour of its own: the refusal is red, as a warning reads on any theme.
    if (rejected_) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::ButtonText, QColor(0xd0, 0x1f, 0x1f));
        setPalette(palette);
    } else {
        setPalette(QPalette());
    }
}

} // namespace auralens::ui
