#include "inspection/TagText.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

using namespace auralens;
using Tags = QList<AudioInfo::Tag>;

namespace {
// "Привет мир" in Windows-1251, then each byte read as a Latin-1 character (what an ID3v1 tag or a
// Latin-1 frame written on a Cyrillic Windows looks like after reading).
const QByteArray cyrillicBytes = QByteArray::fromHex("cff0e8e2e5f220ece8f0");
const QString cyrillic = QStringLiteral("Привет мир");
} // namespace

TEST(TagText, FixMojibakeRepairsOnlyTextThatIsMostlyHighLatin1) {
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {QString::fromLatin1(cyrillicBytes), cyrillic},
        {QString(), QString()},
        // One accented letter in a French title: left alone.
        {QStringLiteral("Café del Mar"), QStringLiteral("Café del Mar")},
        // German with umlauts that are fewer than half of the letters.
        {QStringLiteral("Grüße aus Köln"), QStringLiteral("Grüße aus Köln")},
        // Anything above U+00FF (a typographic dash) means real Unicode.
        {QString::fromLatin1(cyrillicBytes) + QChar(0x2013),
         QString::fromLatin1(cyrillicBytes) + QChar(0x2013)},
        // Two high letters of two letters in total; digits and spaces do not count as letters.
        {QStringLiteral("ÀÁ 123"), QStringLiteral("АБ 123")},
        // Exactly half of the letters are high, in a word of their own: converted.
        {QStringLiteral("ab ÀÁ"), QStringLiteral("ab АБ")},
        // Western text whose accented letters sit inside words of ASCII letters: left alone.
        {QStringLiteral("Ça été"), QStringLiteral("Ça été")},
        // Byte 0x98 has no meaning in Windows-1251: the decoding fails and the text stays.
        {QStringLiteral("ÀÁ") + QChar(0x98), QStringLiteral("ÀÁ") + QChar(0x98)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagText::fixMojibake(c.input), c.expected) << c.input.toStdString();
}

TEST(TagText, Windows1251CoversTheWholeCodePageExceptOneByte) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        if (b != 0x98) all.append(char(b));
    const auto decoded = TagText::decodeWindows1251(all);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 255);
    EXPECT_EQ(decoded->at(0x41), QChar(u'A'));
    EXPECT_EQ(decoded->at(0x80), QChar(0x0402));     // Ђ
    EXPECT_EQ(decoded->at(0x88), QChar(0x20AC));     // €
    EXPECT_EQ(decoded->at(0xB9 - 1), QChar(0x2116)); // № (one position earlier: 0x98 is missing)
    EXPECT_EQ(decoded->at(0xFF - 1), QChar(0x044F)); // я
    EXPECT_FALSE(TagText::decodeWindows1251(QByteArray::fromHex("c098")));
}

TEST(TagText, DecodeValueTakesUtf8ThenWindows1251ThenReplacement) {
    // Valid UTF-8 goes through the mojibake repair.
    EXPECT_EQ(TagText::decodeValue(QString::fromLatin1(cyrillicBytes).toUtf8()), cyrillic);
    EXPECT_EQ(TagText::decodeValue("Plain"), QStringLiteral("Plain"));
    // Raw Windows-1251 bytes are not UTF-8.
    EXPECT_EQ(TagText::decodeValue(cyrillicBytes), cyrillic);
    // Not UTF-8 and not Windows-1251 (0x98): UTF-8 with a replacement character.
    EXPECT_EQ(TagText::decodeValue(QByteArray("ab\x98", 3)), QStringLiteral("ab") + QChar(0xFFFD));
    // A leading byte-order mark is part of what was stored, as is one further in.
    EXPECT_EQ(TagText::decodeValue("\xEF\xBB\xBFTitle"), QString(QChar(0xFEFF) + QStringLiteral("Title")));
    EXPECT_EQ(TagText::decodeValue("A\xEF\xBB\xBF"), QString(QStringLiteral("A") + QChar(0xFEFF)));
}

TEST(TagText, NormalizeHidesAliasesTrimsAndDeduplicates) {
    struct Case {
        const char* name;
        Tags input;
        Tags expected;
    };
    const auto t = [](const char* key, const QString& value) {
        return AudioInfo::Tag{QString::fromUtf8(key), value};
    };
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    const Case cases[] = {
        {"empty", {}, {}},
        {"technical keys hidden in any case",
         {t("major_brand", s("M4A ")), t("Compatible_Brands", s("isom")), t("iTunSMPB", s("x")),
          t("ITUNNORM", s("x")), t("MusicBrainz Album Id", s("x")), t("ACOUSTID_ID", s("x")),
          t("REPLAYGAIN_TRACK_GAIN", s("-1 dB")), t("R128_TRACK_GAIN", s("12")), t("WM/WMContentID", s("x")),
          t("WMFSDKVersion", s("x")), t("handler_name", s("x")), t("title", s("T"))},
         {t("title", s("T"))}},
        {"aliases map spellings to one key",
         {t("WM/Year", s("2001")), t("Album Artist", s("A")), t("LYRICS-ENG", s("la")),
          t("TRACKNUMBER", s("3")), t("WM/PartOfSet", s("1/2")), t("wm/genre", s("Rock"))},
         {t("date", s("2001")), t("album_artist", s("A")), t("lyrics", s("la")), t("track", s("3")),
          t("disc", s("1/2")), t("genre", s("Rock"))}},
        {"unsynced lyrics and a second lyrics key: the first wins",
         {t("UNSYNCEDLYRICS", s("one")), t("lyrics-XXX", s("two"))},
         {t("lyrics", s("one"))}},
        {"values trimmed; white space only stays as an empty value",
         {t("title", s("  Song \n")), t("comment", s(" \t "))},
         {t("title", s("Song")), t("comment", s(""))}},
        {"an unaliased upper-case key keeps its spelling and counts as a duplicate",
         {t("ARTIST", s("Upper")), t("artist", s("lower"))},
         {t("ARTIST", s("Upper"))}},
        {"a later, longer date replaces the year in place",
         {t("YEAR", s("2001")), t("title", s("T")), t("date", s("2001-05-06"))},
         {t("date", s("2001-05-06")), t("title", s("T"))}},
        {"a shorter later date is dropped",
         {t("date", s("2001-05-06")), t("year", s("2001"))},
         {t("date", s("2001-05-06"))}},
        {"a timestamp after the day is cut to the date",
         {t("date", s("2021-03-04T10:20:30Z"))},
         {t("date", s("2021-03-04"))}},
        {"a T elsewhere is kept", {t("date", s("Tuesday"))}, {t("date", s("Tuesday"))}},
        {"the first T decides", {t("date", s("2021T03-04T10"))}, {t("date", s("2021T03-04T10"))}},
        {"the date rules do not apply to an upper-case DATE key",
         {t("DATE", s("2021-03-04T10:20")), t("date", s("2021-03-04T10:20:30"))},
         {t("DATE", s("2021-03-04T10:20"))}},
        // A combining mark makes "é" one character, so the T is still the eleventh character.
        {"characters are user-perceived characters",
         {t("date", QStringLiteral("2021-03-0e\u0301T10"))},
         {t("date", QStringLiteral("2021-03-0e\u0301"))}},
        {"a T carrying a combining mark is no T",
         {t("date", QStringLiteral("2021-03-04T\u0301X"))},
         {t("date", QStringLiteral("2021-03-04T\u0301X"))}},
        {"a longer date counted in characters",
         {t("year", s("2021-03-04")), t("date", QStringLiteral("2021-03-0e\u0301"))},
         {t("date", s("2021-03-04"))}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagText::normalize(c.input), c.expected) << c.name;
}
