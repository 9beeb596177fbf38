#include "ui/common/IconButton.h"

#include "ui/common/Hud.h"
#include "ui/common/Icons.h"

#include <QToolButton>

namespace auralens::ui {

QToolButton* iconButton(const QString& symbol, int iconSize, const QString& tooltip,
                        const QString& accessibleName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Icons::icon(symbol, iconSize, Hud::primaryText()));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFixedSize(iconSize + 10, iconSize + 10);
    button->setToolTip(tooltip);
    button->setAccessibleName(accessibleName);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace auralens::ui
