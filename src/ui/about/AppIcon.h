#pragma once

#include <QIcon>

namespace auralens::ui::AppIcon {

// The application's icon, drawn as SVG and rendered at whatever size is asked for.
QIcon icon();
// The one-colour icon for the tray.
QIcon trayIcon();
// A badge of the about panel ("reddit", "twitter", "facebook"); null when there is no such image.
QIcon badge(const QString& name);

} // namespace auralens::ui::AppIcon
