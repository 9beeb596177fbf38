/*
 * Pins the exact text that Format returns for bit rates, sample rates, file sizes, channels, times
 * and tag lists. Most tests walk a table of inputs and expected strings with EXPECT_EQ, so a
 * failing row doesn't hide the rows after it. The Localizer handed to a call picks separators and
 * wording; Format::time takes none, so its result has no locale to vary with.
 */
#include "inspection/Format.h"
#include "common/QtPrinters.h"
#include "support/Localizer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace auralens;

namespace {
const Localizer& german() {
    // No translator is given, so only the number format turns German: 1411200 becomes "1.411 kbps"
    // with the unit text unchanged, whereas a loaded German translation yields "kbit/s".
    static const Localizer localizer(QLocale(QLocale::German, QLocale::Germany), nullptr);
    return localizer;
}
const Localizer& english() {
    return Localizer::english();
}
} // namespace

TEST(Format, NumbersWithUnits) {
    struct Case {
        QString actual;
        QString expected;
    };
    // Bit rates round to whole kbps (128500 gives 129, 128499 gives 128). Sample rates keep at
    // most one decimal and drop a trailing zero: 11.025 gives "11", 22.05 gives "22.1". Sizes use
    // steps of 1000 with no decimals for kB, one for MB and two for GB. The unit follows the
    // rounded value, so 999999 reads "1 MB" and not "1000 kB".
    const Case cases[] = {
        {Format::bitRate(128500, english()), QStringLiteral("129 kbps")},
        {Format::bitRate(128499, english()), QStringLiteral("128 kbps")},
        {Format::bitRate(320000, english()), QStringLiteral("320 kbps")},
        {Format::bitRate(1411200, english()), QStringLiteral("1,411 kbps")},
        {Format::bitRate(1411200, german()), QStringLiteral("1.411 kbps")},
        {Format::sampleRate(44100, english()), QStringLiteral("44.1 kHz")},
        {Format::sampleRate(44100, german()), QStringLiteral("44,1 kHz")},
        {Format::sampleRate(48000, english()), QStringLiteral("48 kHz")},
        {Format::sampleRate(96000, english()), QStringLiteral("96 kHz")},
        {Format::sampleRate(8000, english()), QStringLiteral("8 kHz")},
        {Format::sampleRate(11025, english()), QStringLiteral("11 kHz")},
        {Format::sampleRate(22050, english()), QStringLiteral("22.1 kHz")},
        {Format::fileSize(0, english()), QStringLiteral("Zero bytes")},
        {Format::fileSize(1, english()), QStringLiteral("1 byte")},
        {Format::fileSize(999, english()), QStringLiteral("999 bytes")},
        {Format::fileSize(1000, english()), QStringLiteral("1 kB")},
        {Format::fileSize(12345, english()), QStringLiteral("12 kB")},
        {Format::fileSize(999999, english()), QStringLiteral("1 MB")},
        {Format::fileSize(4321000, english()), QStringLiteral("4.3 MB")},
        {Format::fileSize(4321000, german()), QStringLiteral("4,3 MB")},
        {Format::fileSize(1250000000, english()), QStringLiteral("1.25 GB")},
        {Format::fileSize(1200000000, english()), QStringLiteral("1.2 GB")},
        {Format::fileSize(3000000000000, english()), QStringLiteral("3 TB")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, ChannelsNameOnlyNamedLayouts) {
    struct Case {
        int count;
        const char* layout;
        QString expected;
    };
    // The layout is left out when it is empty or merely repeats the count, as with 3 and "3
    // channels". With 4 and "3 channels" the two disagree, so both are shown.
    const Case cases[] = {
        {2, "stereo", QStringLiteral("2 (stereo)")},
        {1, "mono", QStringLiteral("1 (mono)")},
        {6, "5.1", QStringLiteral("6 (5.1)")},
        {3, "3 channels", QStringLiteral("3")},
        {2, "", QStringLiteral("2")},
        {4, "3 channels", QStringLiteral("4 (3 channels)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::channels(c.count, QString::fromUtf8(c.layout), english()), c.expected) << c.layout;
    EXPECT_EQ(Format::channelLayout(QStringLiteral("quad"), english()), QStringLiteral("quad"));
}

TEST(Format, Time) {
    struct Case {
        double seconds;
        const char* expected;
    };
    // Fractions are cut off, not rounded: 59.9 stays "0:59". Hours appear from 3600 on, and 36061
    // is 10 h, 1 min and 1 s. Negative, infinite and NaN input gives the placeholder, as does
    // 1e300, which is finite but far too large for any integer type.
    const Case cases[] = {
        {0, "0:00"},
        {59.9, "0:59"},
        {187.4, "3:07"},
        {3599.9, "59:59"},
        {3600, "1:00:00"},
        {36061, "10:01:01"},
        {-1, "--:--"},
        {std::numeric_limits<double>::infinity(), "--:--"},
        {std::numeric_limits<double>::quiet_NaN(), "--:--"},
        {1e300, "--:--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::time(c.seconds), QString::fromUtf8(c.expected)) << c.seconds;
}

TEST(Format, OrderedTagsFollowTheKnownOrderIgnoringCaseAndSkipLyrics) {
    // Two keys differ only in case, to show that the first one, "TITLE", supplies the single title
    // row.
    const QList<AudioInfo::Tag> tags{{QStringLiteral("comment"), QStringLiteral("c")},
                                     {QStringLiteral("TITLE"), QStringLiteral("t")},
                                     {QStringLiteral("lyrics"), QStringLiteral("la la")},
                                     {QStringLiteral("custom"), QStringLiteral("x")},
                                     {QStringLiteral("publisher"), QStringLiteral("p")},
                                     {QStringLiteral("Title"), QStringLiteral("second")},
                                     {QStringLiteral("artist"), QStringLiteral("a")}};
    // Keys come back in lower case with a display label, which may differ from the key, as
    // "publisher" does. Comparing whole lists also proves that "custom", an unknown key, is
    // dropped.
    const QList<Format::TagRow> expected{
        {QStringLiteral("title"), QStringLiteral("Title"), QStringLiteral("t")},
        {QStringLiteral("artist"), QStringLiteral("Artist"), QStringLiteral("a")},
        {QStringLiteral("publisher"), QStringLiteral("Label"), QStringLiteral("p")},
        {QStringLiteral("comment"), QStringLiteral("Comment"), QStringLiteral("c")}};
    EXPECT_EQ(Format::orderedTags(tags, english()), expected);
}
