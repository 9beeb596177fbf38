#include "inspection/ReplayGain.h"
#include "common/QtPrinters.h"
#include "support/Localizer.h"

#include <gtest/gtest.h>

using namespace auralens;

namespace {
AudioInfo withRawTags(QList<AudioInfo::Tag> tags) {
    AudioInfo info;
    info.rawTags = std::move(tags);
    return info;
}
} // namespace

TEST(ReplayGain, ReadsStoredValuesAndConvertsR128) {
    struct Case {
        const char* name;
        QList<AudioInfo::Tag> tags;
        std::optional<QString> summary; // none: no ReplayGain at all
    };
    const auto t = [](const char* key, const char* value) {
        return AudioInfo::Tag{QString::fromUtf8(key), QString::fromUtf8(value)};
    };
    const Case cases[] = {
        {"track gain and peak",
         {t("replaygain_track_gain", "-6.20 dB"), t("replaygain_track_peak", "0.988")},
         QStringLiteral("track -6.20 dB, peak 0.988")},
        {"upper-case keys, both gains",
         {t("REPLAYGAIN_TRACK_GAIN", "-6.20 dB"), t("REPLAYGAIN_ALBUM_GAIN", "-5.91 dB"),
          t("REPLAYGAIN_ALBUM_PEAK", "1.0")},
         QStringLiteral("track -6.20 dB · album -5.91 dB, peak 1.0")},
        {"album only", {t("replaygain_album_gain", "+1.00 dB")}, QStringLiteral("album +1.00 dB")},
        {"R128 negative", {t("R128_TRACK_GAIN", "-2560")}, QStringLiteral("track -10.00 dB (R128)")},
        {"R128 positive with sign", {t("r128_track_gain", "+512")}, QStringLiteral("track +2.00 dB (R128)")},
        {"R128 album", {t("r128_album_gain", "128")}, QStringLiteral("album +0.50 dB (R128)")},
        {"R128 that is no number", {t("r128_track_gain", "loud")}, std::nullopt},
        {"R128 with leading space", {t("r128_track_gain", " 512")}, std::nullopt},
        {"R128 with trailing text", {t("r128_track_gain", "512 dB")}, std::nullopt},
        {"R128 empty", {t("r128_track_gain", "")}, std::nullopt},
        {"peaks alone",
         {t("replaygain_track_peak", "0.9"), t("replaygain_album_peak", "0.95")},
         std::nullopt},
        {"ReplayGain text wins over R128",
         {t("r128_track_gain", "512"), t("replaygain_track_gain", "-1.00 dB")},
         QStringLiteral("track -1.00 dB")},
        {"first of two equal keys wins",
         {t("replaygain_track_gain", "-1 dB"), t("REPLAYGAIN_TRACK_GAIN", "-2 dB")},
         QStringLiteral("track -1 dB")},
        {"nothing", {t("title", "x")}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto gain = ReplayGain::from(withRawTags(c.tags));
        ASSERT_EQ(gain.has_value(), c.summary.has_value()) << c.name;
        if (gain) {
            EXPECT_EQ(gain->summary(Localizer::english()), *c.summary) << c.name;
        }
    }
}

TEST(ReplayGain, LooksOnlyAtRawTags) {
    AudioInfo info;
    info.tags = {{QStringLiteral("replaygain_track_gain"), QStringLiteral("-1 dB")}};
    EXPECT_FALSE(ReplayGain::from(info));
}
