#include "ui/common/Icons.h"

#include "ui/common/Hud.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace auralens::ui::Icons {

namespace {

// Drawn on a 24 × 24 grid; "C" becomes the colour. Strokes use the colour, fills say so.
const QHash<QString, QString>& drawings() {
    static const QHash<QString, QString> table{
        {QStringLiteral("play.fill"),
         QStringLiteral(R"(<path d="M7.5 4.5v15l12-7.5z" fill="C" stroke="C" stroke-width="1.2"/>)")},
        {QStringLiteral("pause.fill"),
         QStringLiteral(
             R"(<rect x="6" y="4.5" width="4.2" height="15" rx="1" fill="C"/><rect x="13.8" y="4.5" width="4.2" height="15" rx="1" fill="C"/>)")},
        {QStringLiteral("chevron.left"), QStringLiteral(R"(<path d="M15 5l-7 7 7 7"/>)")},
        {QStringLiteral("chevron.right"), QStringLiteral(R"(<path d="M9 5l7 7-7 7"/>)")},
        {QStringLiteral("chevron.down"), QStringLiteral(R"(<path d="M6 9l6 6 6-6"/>)")},
        {QStringLiteral("xmark"), QStringLiteral(R"(<path d="M7 7l10 10M17 7L7 17"/>)")},
        {QStringLiteral("doc.on.doc"),
         QStringLiteral(
             R"(<rect x="8.5" y="7.5" width="11" height="13.5" rx="2"/><path d="M5 16.5V5a2 2 0 0 1 2-2h9"/>)")},
        {QStringLiteral("checkmark"), QStringLiteral(R"(<path d="M5 12.5l4.5 4.5L19 7"/>)")},
        {QStringLiteral("square.and.arrow.up"),
         QStringLiteral(
             R"(<path d="M8.5 9.5H7a2 2 0 0 0-2 2V19a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7.5a2 2 0 0 0-2-2h-1.5"/><path d="M12 14.5V2.5M8 6.5l4-4 4 4"/>)")},
        {QStringLiteral("square.and.arrow.down"),
         QStringLiteral(
             R"(<path d="M8.5 9.5H7a2 2 0 0 0-2 2V19a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7.5a2 2 0 0 0-2-2h-1.5"/><path d="M12 2.5v12M8 10.5l4 4 4-4"/>)")},
        {QStringLiteral("quote.bubble"),
         QStringLiteral(
             R"(<path d="M4 6a2.5 2.5 0 0 1 2.5-2.5h11A2.5 2.5 0 0 1 20 6v7.5a2.5 2.5 0 0 1-2.5 2.5H11l-4.5 4v-4A2.5 2.5 0 0 1 4 13.5z"/><circle cx="9.5" cy="9.8" r="1.4" fill="C" stroke="none"/><circle cx="14.5" cy="9.8" r="1.4" fill="C" stroke="none"/>)")},
        {QStringLiteral("rectangle.2.swap"),
         QStringLiteral(R"(<path d="M4 8h14M15 5l3 3-3 3"/><path d="M20 16H6M9 13l-3 3 3 3"/>)")},
        {QStringLiteral("photo.badge.plus"),
         QStringLiteral(
             R"(<rect x="2.5" y="6" width="15" height="13" rx="2"/><path d="M2.5 16l4.5-4.5 3.5 3.5 2-2 5 5"/><circle cx="13" cy="10" r="1.2" fill="C" stroke="none"/><path d="M20 2v7M16.5 5.5h7"/>)")},
        {QStringLiteral("trash"),
         QStringLiteral(
             R"(<path d="M4 6.5h16M9.5 6.5V4h5v2.5M6.5 6.5l1 14h9l1-14M10.5 10.5v6.5M13.5 10.5v6.5"/>)")},
        {QStringLiteral("music.note"),
         QStringLiteral(
             R"(<path d="M9 17.5V5.5l10-2.5v12"/><circle cx="6.5" cy="17.5" r="2.6" fill="C"/><circle cx="16.5" cy="15" r="2.6" fill="C"/>)")},
        {QStringLiteral("wand.and.stars"),
         QStringLiteral(
             R"(<path d="M4 20L14.5 9.5M12.5 7.5l4 4"/><path d="M18.5 2.5v4M16.5 4.5h4M20 12v3M18.5 13.5h3M8.5 3v3M7 4.5h3"/>)")},
        {QStringLiteral("doc"), QStringLiteral(R"(<path d="M6 2.5h8l5 5v14H6z"/><path d="M14 2.5v5h5"/>)")},
    };
    return table;
}

} // namespace

bool exists(const QString& name) {
    return drawings().contains(name);
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QString body = drawings().value(name);
    body.replace(QStringLiteral("\"C\""), QLatin1Char('"') + color.name() + QLatin1Char('"'));
    const QString svg =
        QStringLiteral(
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="%1" )"
            R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" opacity="%2">%3</svg>)")
            .arg(color.name())
            .arg(color.alphaF())
            .arg(body);
    QSvgRenderer renderer(svg.toUtf8());
    QPixmap result(QSize(size, size) * devicePixelRatio);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString& name, int size, const QColor& color) {
    // Made once per symbol, size and colour: the player bar asks again on every tick.
    static QHash<QString, QIcon> made;
    const QString key =
        name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + color.name(QColor::HexArgb);
    if (auto it = made.constFind(key); it != made.constEnd()) return *it;
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        result.addPixmap(pixmap(name, size, color, ratio), QIcon::Normal);
        result.addPixmap(pixmap(name, size, color.lighter(125), ratio), QIcon::Active);
        result.addPixmap(pixmap(name, size, Hud::tertiaryText(), ratio), QIcon::Disabled);
    }
    made.insert(key, result);
    return result;
}

} // namespace auralens::ui::Icons
