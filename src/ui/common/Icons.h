#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace auralens::ui {

// The symbols of the panel, drawn by us (small SVG line drawings) so that they look the same on every
// desktop: "play.fill", "pause.fill", "chevron.left", "chevron.right", "chevron.down", "xmark",
// "doc.on.doc", "checkmark", "square.and.arrow.up", "square.and.arrow.down", "quote.bubble",
// "rectangle.2.swap", "photo.badge.plus", "trash", "music.note", "wand.and.stars", "doc".
namespace Icons {

// The symbol at `size` device-independent pixels in `color`, sharp on high-density screens.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// An icon with the normal, active (hovered) and disabled looks.
QIcon icon(const QString& name, int size, const QColor& color);
bool exists(const QString& name);

} // namespace Icons
} // namespace auralens::ui
