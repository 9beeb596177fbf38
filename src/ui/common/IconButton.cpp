#include "ui/common/IconButton.h"

#include "ui/common/Hud.h"
#include "ui/common/Icons.h"

#include <QToolButton>
#include <QWidget>

namespace auralens::ui {

void setHelpText(QWidget* widget, const QString& text) {
    widget->setToolTip(text);
    widget->setAccessibleDescription(text);
}

QToolButton* iconButton(const QString& symbol, int iconSize, const QString& tooltip,
                        const QString& accessibleName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Icons::icon(symbol, iconSize, Hud::primaryText()));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFixedSize(iconSize + 10, iconSize + 10);
    setHelpText(button, tooltip);
    button->setAccessibleName(accessibleName);
    // Reached with Tab once the panel has the keyboard; a click never takes the keyboard for it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace auralens::ui
