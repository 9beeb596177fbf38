#include "Format.h"

#include "support/Localizer.h"

#include <cmath>

namespace auralens::Format {

QString bitRate(qint64 bitsPerSecond, const Localizer& localizer) {
    const qint64 kbps = std::llround(double(bitsPerSecond) / 1000.0);
    return localizer.format(L10N("%lld kbps"), {kbps});
}

QString sampleRate(int hertz, const Localizer& localizer) {
    const double kilohertz = hertz / 1000.0;
    const double tenths = std::round(kilohertz * 10);
    const int digits = std::fmod(tenths, 10.0) == 0 ? 0 : 1;
    return localizer.format(L10N("%@ kHz"), {localizer.locale().toString(kilohertz, 'f', digits)});
}

QString channelLayout(const QString& layout, const Localizer& localizer) {
    if (layout == u"mono") return localizer.text(L10N("mono", "Channel layout"));
    if (layout == u"stereo") return localizer.text(L10N("stereo", "Channel layout"));
    return layout;
}

QString channels(int count, const QString& layout, const Localizer& localizer) {
    const QString number = QString::number(count);
    if (!layout.isEmpty() && layout != number + u" channels")
        return number + u" (" + channelLayout(layout, localizer) + u')';
    return number;
}

QString time(double seconds) {
    // Beyond what a 64-bit second count holds there is no time worth showing either.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.0e18) return QStringLiteral("--:--");
    const auto s = static_cast<long long>(std::floor(seconds));
    if (s < 3600) return QString::asprintf("%d:%02d", int(s / 60), int(s % 60));
    return QString::asprintf("%lld:%02d:%02d", s / 3600, int((s / 60) % 60), int(s % 60));
}

QString fileSize(qint64 bytes, const Localizer& localizer) {
    if (bytes == 0) return localizer.text(L10N("Zero bytes", "File size of an empty file"));
    if (bytes == 1) return localizer.text(L10N("1 byte", "File size"));
    if (bytes < 1000) return localizer.format(L10N("%lld bytes", "File size"), {bytes});
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    static const int digits[] = {0, 1, 2, 2, 2, 2};
    int unit = 0;
    double value = double(bytes) / 1000;
    // Move up while the value, rounded as it will be shown, reaches the next unit (999,999 bytes: 1 MB).
    while (unit + 1 < int(std::size(units)) &&
           std::round(value * std::pow(10, digits[unit])) / std::pow(10, digits[unit]) >= 1000) {
        value /= 1000;
        ++unit;
    }
    QString number = localizer.locale().toString(value, 'f', digits[unit]);
    // "1.20 GB" reads better as "1.2 GB": drop trailing zero fraction digits.
    const QString point = localizer.locale().decimalPoint();
    if (digits[unit] > 0 && number.contains(point)) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(point)) number.chop(point.size());
    }
    return number + u' ' + QLatin1String(units[unit]);
}

QList<KnownTag> knownTags(const Localizer& l) {
    return {
        {QStringLiteral("title"), l.text(L10N("Title"))},
        {QStringLiteral("artist"), l.text(L10N("Artist"))},
        {QStringLiteral("album"), l.text(L10N("Album"))},
        {QStringLiteral("album_artist"), l.text(L10N("Album artist"))},
        {QStringLiteral("date"), l.text(L10N("Date", "Tag label: release date or year"))},
        {QStringLiteral("track"), l.text(L10N("Track", "Tag label: track number on the album"))},
        {QStringLiteral("disc"), l.text(L10N("Disc", "Tag label: disc number in a multi-disc album"))},
        {QStringLiteral("genre"), l.text(L10N("Genre"))},
        {QStringLiteral("composer"), l.text(L10N("Composer"))},
        {QStringLiteral("performer"), l.text(L10N("Performer"))},
        {QStringLiteral("publisher"), l.text(L10N("Label", "Record label tag"))},
        {QStringLiteral("copyright"), l.text(L10N("Copyright"))},
        {QStringLiteral("comment"), l.text(L10N("Comment"))},
        {QStringLiteral("encoder"), l.text(L10N("Encoder"))},
        {QStringLiteral("encoded_by"), l.text(L10N("Encoded by"))},
    };
}

QList<TagRow> orderedTags(const QList<AudioInfo::Tag>& tags, const Localizer& localizer) {
    QList<AudioInfo::Tag> rest;
    for (const auto& tag : tags)
        if (tag.key != u"lyrics") rest.append(tag);
    QList<TagRow> rows;
    for (const auto& known : knownTags(localizer)) {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i].key.compare(known.key, Qt::CaseInsensitive) != 0) continue;
            rows.append({known.key, known.label, rest[i].value});
            rest.removeAt(i);
            break;
        }
    }
    return rows;
}

} // namespace auralens::Format
