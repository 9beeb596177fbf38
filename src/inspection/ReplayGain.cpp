#include "ReplayGain.h"

#include "inspection/Loudness.h"
#include "support/Localizer.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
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

std::optional<ReplayGain::Measured> ReplayGain::measured(const Loudness& loudness) {
    if (!std::isfinite(loudness.integratedLUFS)) return std::nullopt;
    Measured values;
    values.trackGain = reference - loudness.integratedLUFS;
    values.trackPeak = loudness.highestPeak();
    return values;
}

bool ReplayGain::usesR128(const AudioInfo& info, const QString& path) {
    return info.codec.startsWith(u"Opus", Qt::CaseInsensitive) ||
           info.codec.contains(u"(opus)", Qt::CaseInsensitive) ||
           QFileInfo(path).suffix().compare(u"opus", Qt::CaseInsensitive) == 0;
}

QString ReplayGain::gainText(double decibels) {
    return QString::asprintf("%+.2f dB", decibels);
}

QString ReplayGain::peakText(double linear) {
    return QString::asprintf("%.6f", linear);
}

int ReplayGain::q78(double decibels) {
    return int(std::clamp<long>(std::lround(decibels * 256), -32768, 32767));
}

std::vector<std::pair<QByteArray, QByteArray>> ReplayGain::tags(const Measured& values, bool r128) {
    std::vector<std::pair<QByteArray, QByteArray>> tags;
    if (r128) {
        constexpr double shift = r128Reference - reference;
        tags.emplace_back("R128_TRACK_GAIN", QByteArray::number(q78(values.trackGain + shift)));
        if (values.albumGain)
            tags.emplace_back("R128_ALBUM_GAIN", QByteArray::number(q78(*values.albumGain + shift)));
        return tags;
    }
    tags.emplace_back("REPLAYGAIN_TRACK_GAIN", gainText(values.trackGain).toUtf8());
    tags.emplace_back("REPLAYGAIN_TRACK_PEAK", peakText(values.trackPeak).toUtf8());
    if (values.albumGain) {
        tags.emplace_back("REPLAYGAIN_ALBUM_GAIN", gainText(*values.albumGain).toUtf8());
        tags.emplace_back("REPLAYGAIN_ALBUM_PEAK", peakText(values.albumPeak).toUtf8());
    }
    return tags;
}

const std::vector<QByteArray>& ReplayGain::writtenKeys(bool r128) {
    static const std::vector<QByteArray> r128Keys{"R128_TRACK_GAIN", "R128_ALBUM_GAIN"};
    static const std::vector<QByteArray> keys{"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                              "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};
    return r128 ? r128Keys : keys;
}

std::optional<double> ReplayGain::storedTrackGain(const AudioInfo& info) {
    if (const auto text = rawTag(info, u"replaygain_track_gain")) {
        // "-6.20 dB": the number, then the unit.
        QString number = text->trimmed();
        if (number.endsWith(u"dB", Qt::CaseInsensitive)) number = number.chopped(2).trimmed();
        if (const auto value = parseNumber(number); value && std::isfinite(*value)) return value;
        return std::nullopt;
    }
    const auto text = rawTag(info, u"r128_track_gain");
    const auto value = text ? parseNumber(*text) : std::nullopt;
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return *value / 256 + (reference - r128Reference);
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
