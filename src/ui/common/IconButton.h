#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace auralens::ui {

// A borderless button showing one of our symbols, as the panel's title bars use them. It never takes
// the keyboard focus: the panel must not steal it from the file manager for a click.
QToolButton* iconButton(const QString& symbol, int iconSize, const QString& tooltip,
                        const QString& accessibleName, QWidget* parent);

} // namespace auralens::ui
