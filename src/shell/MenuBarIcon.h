#pragma once

#include <QIcon>
#include <QImage>

namespace auralens {

// The tray icon, drawn in code: a rounded block with seven level bars, three of them cut out of it.
namespace MenuBarIcon {

// Logical size in device-independent pixels.
constexpr int width = 22;
constexpr int height = 18;

// The icon at `scale` device pixels per logical pixel, in black for light panels or white for dark
// ones; transparent elsewhere.
QImage image(qreal scale = 1.0, bool forDarkPanel = false);

// Both scales 1 and 2, in the variant that suits the application palette's window colour.
QIcon icon();

} // namespace MenuBarIcon

} // namespace auralens
