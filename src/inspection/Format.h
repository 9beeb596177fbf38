#pragma once

#include "inspection/AudioInfo.h"

#include <QList>
#include <QString>

namespace auralens {

class Localizer;

// Value formatters shared by the report rows and the player bar, and the vocabulary of known tags
// with their labels in display order. Pure functions.
namespace Format {

struct KnownTag {
    QString key;
    QString label;
};

struct TagRow {
    QString key;
    QString label;
    QString value;
    friend bool operator==(const TagRow&, const TagRow&) = default;
};

// "129 kbps" (rounded to whole kbit/s, halves away from zero).
QString bitRate(qint64 bitsPerSecond, const Localizer& localizer);
// "44.1 kHz", "48 kHz" in the localizer's locale.
QString sampleRate(int hertz, const Localizer& localizer);
// "mono" and "stereo" looked up; other descriptions unchanged.
QString channelLayout(const QString& layout, const Localizer& localizer);
// "2 (stereo)", or just "3" when the layout has no name of its own.
QString channels(int count, const QString& layout, const Localizer& localizer);
// "3:07", "1:00:00"; "--:--" for a negative or non-finite time.
QString time(double seconds);
// A file size in decimal units ("Zero bytes", "532 bytes", "12 kB", "4.3 MB", "1.25 GB").
QString fileSize(qint64 bytes, const Localizer& localizer);

QList<KnownTag> knownTags(const Localizer& localizer);
// The known tags present in `tags` (lyrics excepted), in display order, under their labels.
QList<TagRow> orderedTags(const QList<AudioInfo::Tag>& tags, const Localizer& localizer);

} // namespace Format

} // namespace auralens
