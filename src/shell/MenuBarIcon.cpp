#include "shell/MenuBarIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <array>

namespace auralens::MenuBarIcon {

QImage image(qreal scale, bool forDarkPanel) {
    QImage result(qRound(width * scale), qRound(height * scale), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(scale);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor ink = forDarkPanel ? Qt::white : Qt::black;

    // Drawn in points with the origin at the bottom left, as the shape was designed; Qt's origin is the
    // top left, so every y is flipped.
    const qreal a = (width - 19.4) * 0.5;
    const qreal h = height;
    auto flipped = [&](qreal x, qreal y, qreal w, qreal rectHeight) {
        return QRectF(x, h - y - rectHeight, w, rectHeight);
    };
    auto rounded = [](const QRectF& rect, qreal radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        return path;
    };

    painter.fillPath(rounded(flipped(a + 6 - 0.8, 1, 9, h - 2), 2.4), ink);
    constexpr std::array<qreal, 7> levels{0.34, 0.62, 0.84, 1.0, 0.7, 0.5, 0.3};
    auto bar = [&](int i) {
        const qreal barHeight = std::max(12 * levels[i], 1.4);
        return rounded(flipped(a + 3 * i, (h - barHeight) / 2, 1.4, barHeight), 0.7);
    };
    for (int i : {0, 1, 5, 6})
        painter.fillPath(bar(i), ink);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    for (int i : {2, 3, 4})
        painter.fillPath(bar(i), Qt::black);
    painter.end();
    return result;
}

QIcon icon() {
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QIcon result;
    for (qreal scale : {1.0, 2.0})
        result.addPixmap(QPixmap::fromImage(image(scale, dark)));
    return result;
}

} // namespace auralens::MenuBarIcon
