#include "AppIcon.h"

#include <QFile>

namespace auralens::ui::AppIcon {

using namespace Qt::Literals::StringLiterals;

QIcon icon() {
    return QIcon(u":/icons/auralens.svg"_s);
}

QIcon trayIcon() {
    QIcon icon(u":/icons/auralens-tray.svg"_s);
    // Panels recolour a mask icon to fit their theme.
    icon.setIsMask(true);
    return icon;
}

QIcon badge(const QString& name) {
    const QString path = u":/icons/"_s + name + u".svg"_s;
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace auralens::ui::AppIcon
