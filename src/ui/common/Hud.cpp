#include "ui/common/Hud.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

namespace auralens::ui::Hud {

QColor background() {
    return QColor(30, 30, 33);
}
QColor raised() {
    return QColor(52, 52, 57);
}
QColor primaryText() {
    return QColor(242, 242, 245);
}
QColor secondaryText() {
    return QColor(168, 168, 176);
}
QColor tertiaryText() {
    return QColor(128, 128, 136);
}
QColor accent() {
    return QColor(64, 156, 255);
}
QColor hoverBorder() {
    return QColor(168, 168, 176, 153);
}
QColor separator() {
    return QColor(255, 255, 255, 28);
}

QPalette palette() {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background());
        p.setColor(group, QPalette::WindowText, primaryText());
        p.setColor(group, QPalette::Base, QColor(20, 20, 22));
        p.setColor(group, QPalette::AlternateBase, raised());
        p.setColor(group, QPalette::Text, primaryText());
        p.setColor(group, QPalette::Button, raised());
        p.setColor(group, QPalette::ButtonText, primaryText());
        p.setColor(group, QPalette::Highlight, accent());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, QColor(50, 50, 54));
        p.setColor(group, QPalette::ToolTipText, primaryText());
        p.setColor(group, QPalette::PlaceholderText, tertiaryText());
        p.setColor(group, QPalette::Link, accent());
        p.setColor(group, QPalette::Mid, separator());
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, tertiaryText());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, tertiaryText());
    p.setColor(QPalette::Disabled, QPalette::Text, tertiaryText());
    p.setColor(QPalette::Disabled, QPalette::Window, background());
    p.setColor(QPalette::Disabled, QPalette::Button, raised());
    return p;
}

QFont font(qreal pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

QFont monospacedDigitsFont(qreal pixelSize) {
    // The desktop fonts we meet (DejaVu, Cantarell, Noto) draw digits of one width already.
    return font(pixelSize);
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(p);
}

void apply(QWidget* window) {
    // Fusion draws the same everywhere, so the panel never inherits a light desktop theme's controls.
    static QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (style) window->setStyle(style);
    window->setPalette(palette());
    window->setFont(font(12));
    window->setAutoFillBackground(true);
    // The floating windows rarely have the keyboard (they leave it to the file manager), and their
    // controls explain themselves only through tooltips.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    const QString sheet =
        QStringLiteral(
            "QToolTip { color: %1; background: rgb(50,50,54); border: 1px solid rgb(80,80,86); padding: 3px; "
            "}"
            "QMenu { background: rgb(44,44,48); color: %1; border: 1px solid rgb(70,70,76); padding: 4px; }"
            "QMenu::item { padding: 4px 18px 4px 10px; border-radius: 4px; }"
            "QMenu::item:selected { background: %2; color: white; }"
            "QMenu::item:disabled { color: %3; }"
            "QMenu::separator { height: 1px; background: rgb(70,70,76); margin: 4px 6px; }"
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
            "QScrollBar::handle:vertical { background: rgba(255,255,255,70); border-radius: 3px; min-height: "
            "24px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
            "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,45); border-radius: 2px; "
            "}"
            "QSlider::sub-page:horizontal { background: %4; border-radius: 2px; }"
            "QSlider::handle:horizontal { background: %1; width: 12px; height: 12px; margin: -4px 0; "
            "border-radius: 6px; }"
            "QSlider::handle:horizontal:disabled { background: %3; }"
            "QPushButton#smallButton { color: %1; background: rgb(62,62,68); border: 1px solid rgb(82,82,88);"
            "  border-radius: 4px; padding: 2px 8px; }"
            "QPushButton#smallButton:pressed { background: rgb(80,80,86); }"
            "QPushButton#linkButton { color: %4; background: transparent; border: none; padding: 0; "
            "text-align: left; }"
            "QPushButton#linkButton:hover { text-decoration: underline; }"
            // Buttons keep their dark look under the pointer (the style's own raised look is a light box).
            "QToolButton { background: transparent; border: 1px solid transparent; border-radius: 5px; }"
            "QToolButton:hover { background: rgba(255,255,255,28); }"
            "QToolButton:pressed { background: rgba(255,255,255,50); }"
            "QToolButton:focus { border: 1px solid %2; }"
            "QLabel:focus { background: rgba(255,255,255,24); }"
            // The panel's own controls, named so that one sheet set once serves every row.
            "QPlainTextEdit#tagEditField { background: transparent; color: %1; }"
            "QToolButton#rowMenuButton::menu-indicator, QToolButton#shareButton::menu-indicator "
            "{ image: none; width: 0; }"
            "QToolButton#shareButton { padding-bottom: 2px; }"
            "QToolButton#openButton { color: %1; background: rgb(58,58,64); border: 1px solid rgb(78,78,84);"
            "  border-radius: 5px; padding: 2px 20px 2px 8px; }"
            "QToolButton#openButton::menu-button { border: none; width: 16px; }")
            .arg(primaryText().name(), accent().name(), tertiaryText().name(), accent().lighter(110).name());
    window->setStyleSheet(sheet);
}

} // namespace auralens::ui::Hud
