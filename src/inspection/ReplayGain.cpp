#include "ReplayGain.h"

#include "support/Localizer.h"

#include <QStringList>

#include <cerrno>
#include <clocale>
#include <cstdlib>

namespace auralens {

namespace {

// ReplayGain keys are hidden from the normalized list, so they are looked up among the raw tags.
std::optional<QString> rawTag(const AudioInfo& info, QStringView key) {
    for (const auto& tag : info.rawTags)
        if (tag.key.compare(key, Qt::CaseInsensitive) == 0) return tag.value;
    return std::nullopt;
}

// The whole text must be one C-locale floating-point number: no leading white space, nothing after it.
std::optional<double> parseNumber(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const QChar first = text.front();
    if (first == u' ' || first == u'\n' || first == u'\v' || first == u'\f' || first == u'\r' ||
        first == QChar(0))
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0')) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end == bytes.constData() || *end != '\0') return std::nullopt;
    return value;
}

std::optional<QString> fromR128(const AudioInfo& info, QStringView key) {
    const auto text = rawTag(info, key);
    if (!text) return std::nullopt;
    const auto value = parseNumber(*text);
    if (!value) return std::nullopt;
    return QString::asprintf("%+.2f dB (R128)", *value / 256);
}

} // namespace

std::optional<ReplayGain> ReplayGain::from(const AudioInfo& info) {
    ReplayGain gain;
    gain.trackGain = rawTag(info, u"replaygain_track_gain");
    gain.trackPeak = rawTag(info, u"replaygain_track_peak");
    gain.albumGain = rawTag(info, u"replaygain_album_gain");
    gain.albumPeak = rawTag(info, u"replaygain_album_peak");
    if (!gain.trackGain) gain.trackGain = fromR128(info, u"r128_track_gain");
    if (!gain.albumGain) gain.albumGain = fromR128(info, u"r128_album_gain");
    if (!gain.trackGain && !gain.albumGain) return std::nullopt;
    return gain;
}

QString ReplayGain::summary(const Localizer& localizer) const {
    QStringList parts;
    if (trackGain) {
        parts.append(trackPeak
                         ? localizer.format(L10N("track %@, peak %@"), {*trackGain, *trackPeak})
                         : localizer.format(L10N("track %@", "ReplayGain track gain, e.g. track -6.20 dB"),
                                            {*trackGain}));
    }
    if (albumGain) {
        parts.append(albumPeak
                         ? localizer.format(L10N("album %@, peak %@"), {*albumGain, *albumPeak})
                         : localizer.format(L10N("album %@", "ReplayGain album gain, e.g. album -5.91 dB"),
                                            {*albumGain}));
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace auralens
