#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class QScreen;
class QWidget;

namespace auralens {
class UserDefaults;
}

namespace auralens::ui::WindowPlace {

// Where the user last left the window called `name` on `screen` (its frame's top-left corner), kept in
// the user defaults so that it outlives the process; none when it was never moved there.
std::optional<QPoint> remembered(const UserDefaults& defaults, const QString& name, const QScreen* screen);
void remember(UserDefaults& defaults, const QString& name, const QWidget* window);

// `frame` moved (never resized) the least so that it lies inside `visible` with `margin` to spare, as
// far as it fits; a frame larger than the screen keeps its top-left corner on it.
QRect clamped(QRect frame, const QRect& visible, int margin = 0);

// A place for `size` beside `other` (a window it should not cover) on `visible`: to its right, else to
// its left, with `gap` between them and the tops aligned; none when neither side has the room.
std::optional<QPoint> beside(const QSize& size, const QRect& other, const QRect& visible, int gap);

} // namespace auralens::ui::WindowPlace
