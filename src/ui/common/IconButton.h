#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace auralens::ui {

// A borderless button showing one of our symbols, as the panel's title bars use them. A click never
// gives it the keyboard focus (the panel must not steal the keyboard from the file manager for a
// click); Tab reaches it once the panel has the keyboard.
// A control's help: the tooltip, and the same text as its accessible description, so that what the
// pointer shows and what a screen reader says never drift apart.
void setHelpText(QWidget* widget, const QString& text);

QToolButton* iconButton(const QString& symbol, int iconSize, const QString& tooltip,
                        const QString& accessibleName, QWidget* parent);

} // namespace auralens::ui
