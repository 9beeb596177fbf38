#include "ui/common/Screenshot.h"

#include <QDir>
#include <QWidget>

namespace auralens::ui {

QImage saveScreenshot(QWidget* window, const QString& folder, const QString& name) {
    QImage image = window->grab().toImage();
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + u".png"_qs), "PNG");
    return image;
}

bool looksBlank(const QImage& image) {
    if (image.isNull()) {
        return true;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

} // namespace auralens::ui
