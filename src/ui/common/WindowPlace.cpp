#include "ui/common/WindowPlace.h"

#include "support/UserDefaults.h"

#include <QScreen>
#include <QWidget>

namespace auralens::ui::WindowPlace {

namespace {

// One entry per window and screen; screens are told apart by their output's name and size, so a
// different monitor on the same connector does not inherit a place that may lie off its edges.
QString keyFor(const QString& name, const QScreen* screen) {
    const QSize size = screen->geometry().size();
    return QStringLiteral("windowPlace %1 %2 %3x%4")
        .arg(name, screen->name())
        .arg(size.width())
        .arg(size.height());
}

} // namespace

std::optional<QPoint> remembered(const UserDefaults& defaults, const QString& name, const QScreen* screen) {
    if (!screen) return std::nullopt;
    const std::optional<QString> text = defaults.string(keyFor(name, screen));
    if (!text) return std::nullopt;
    const QStringList parts = text->split(u',');
    if (parts.size() != 2) return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const QPoint point(parts[0].toInt(&xOk), parts[1].toInt(&yOk));
    if (!xOk || !yOk) return std::nullopt;
    return point;
}

void remember(UserDefaults& defaults, const QString& name, const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QPoint place = window->frameGeometry().topLeft();
    defaults.set(keyFor(name, screen), QStringLiteral("%1,%2").arg(place.x()).arg(place.y()));
}

QRect clamped(QRect frame, const QRect& visible, int margin) {
    if (visible.isEmpty()) return frame;
    const QRect room = visible.adjusted(margin, margin, -margin, -margin);
    if (frame.right() > room.right()) frame.moveRight(room.right());
    if (frame.bottom() > room.bottom()) frame.moveBottom(room.bottom());
    if (frame.left() < room.left()) frame.moveLeft(room.left());
    if (frame.top() < room.top()) frame.moveTop(room.top());
    return frame;
}

std::optional<QPoint> beside(const QSize& size, const QRect& other, const QRect& visible, int gap) {
    const int top = std::clamp(other.top(), visible.top() + gap,
                               std::max(visible.top() + gap, visible.bottom() - gap - size.height()));
    if (other.right() + gap + size.width() <= visible.right() - gap)
        return QPoint(other.right() + gap + 1, top);
    if (other.left() - gap - size.width() >= visible.left() + gap)
        return QPoint(other.left() - gap - size.width(), top);
    return std::nullopt;
}

} // namespace auralens::ui::WindowPlace
