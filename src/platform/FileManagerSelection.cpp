#include "platform/FileManagerSelection.h"

namespace auralens {

bool FileManagerSelection::isFileManager(const QString& windowClass, const QString& windowInstance) {
    static const QStringList known{
        QStringLiteral("nautilus"), QStringLiteral("org.gnome.nautilus"),
        QStringLiteral("nemo"),     QStringLiteral("caja"),
        QStringLiteral("thunar"),   QStringLiteral("dolphin"),
        QStringLiteral("pcmanfm"),  QStringLiteral("pcmanfm-qt"),
    };
    return known.contains(windowClass.toLower()) || known.contains(windowInstance.toLower());
}

} // namespace auralens
