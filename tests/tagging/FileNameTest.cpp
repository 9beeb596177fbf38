#include "tagging/FileName.h"
#include "common/QtPrinters.h"
#include "support/UserDefaults.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;
using FileName::Pattern;

namespace {
AudioInfo withTags(std::initializer_list<std::pair<const char16_t*, const char16_t*>> tags) {
    AudioInfo info;
    for (const auto& [key, value] : tags)
        info.tags.append({QString::fromUtf16(key), QString::fromUtf16(value)});
    return info;
}

// Every test starts without a remembered pattern and leaves none behind.
class FileNameTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().remove(u"fileNamePattern"_s); }
    void TearDown() override { UserDefaults::standard().remove(u"fileNamePattern"_s); }
};

} // namespace

namespace auralens::FileName {
void PrintTo(const ParsedTags& tags, std::ostream* out) {
    *out << (tags.track ? std::to_string(*tags.track) : std::string("no track")) << " / "
         << tags.artist.toStdString() << " / " << tags.title.toStdString();
}
} // namespace auralens::FileName

namespace {
std::string describe(const QList<FileName::Suggestion>& list) {
    QStringList parts;
    for (const auto& s : list)
        parts.append(FileName::rawValue(s.pattern) % u'=' % s.name);
    return parts.join(u" | "_s).toStdString();
}
} // namespace

TEST_F(FileNameTest, FieldValues) {
    struct Case {
        AudioInfo info;
        const char16_t* field;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {withTags({{u"artist", u"  Band \n"}}), u"artist", u"Band"_s},
        {withTags({{u"ALBUM_ARTIST", u"Various"}}), u"artist", u"Various"_s},
        // An artist tag wins over the album artist, even when it is blank after trimming.
        {withTags({{u"artist", u"Solo"}, {u"album_artist", u"Various"}}), u"artist", u"Solo"_s},
        {withTags({{u"artist", u" "}, {u"album_artist", u"Various"}}), u"artist", std::nullopt},
        {withTags({{u"track", u"3/12"}}), u"track", u"03"_s},
        {withTags({{u"track", u"12"}}), u"track", u"12"_s},
        {withTags({{u"track", u"123"}}), u"track", u"123"_s},
        {withTags({{u"track", u"007"}}), u"track", u"07"_s},
        {withTags({{u"track", u"0"}}), u"track", u"00"_s},
        {withTags({{u"track", u"A1"}}), u"track", std::nullopt},
        {withTags({{u"track", u" 3"}}), u"track", std::nullopt},
        {withTags({{u"track", u"99999999999999999999"}}), u"track", std::nullopt},
        {withTags({{u"title", u"\tSong\r\n"}}), u"title", u"Song"_s},
        {withTags({{u"album", u"  "}}), u"album", std::nullopt},
        {withTags({}), u"title", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QString::fromUtf16(c.field).toStdString() + " of " +
            (c.info.tags.isEmpty() ? std::string("nothing") : c.info.tags.first().value.toStdString()));
        EXPECT_EQ(FileName::value(QString::fromUtf16(c.field), c.info), c.expected);
    }
}

TEST_F(FileNameTest, SuggestedNames) {
    struct Case {
        const char* what;
        AudioInfo info;
        QList<FileName::Suggestion> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"slash in the artist", withTags({{u"artist", u"AC/DC"}, {u"title", u"T.N.T."}}),
         {{Pattern::artistTitle, u"AC-DC - T.N.T."_s}}},
        {"colon and space", withTags({{u"artist", u"X"}, {u"title", u"Live: Paris"}}),
         {{Pattern::artistTitle, u"X - Live - Paris"_s}}},
        {"bare colon", withTags({{u"artist", u"X"}, {u"title", u"12:30"}}),
         {{Pattern::artistTitle, u"X - 12-30"_s}}},
        {"leading dots only at the start of the whole name", withTags({{u"track", u"1"}, {u"title", u"...Title"}}),
         {{Pattern::trackTitle, u"01 - ...Title"_s}}},
        {"dots at the very start go", withTags({{u"artist", u".hidden"}, {u"title", u"T"}}),
         {{Pattern::artistTitle, u"hidden - T"_s}}},
        {"album artist stands in", withTags({{u"album_artist", u"Band"}, {u"title", u"Song"}}),
         {{Pattern::artistTitle, u"Band - Song"_s}}},
        {"a name is offered once", withTags({{u"artist", u"03"}, {u"track", u"3"}, {u"title", u"T"}}),
         {{Pattern::artistTitle, u"03 - T"_s}, {Pattern::trackArtistTitle, u"03 - 03 - T"_s}}},
        {"no usable tags", withTags({{u"track", u"side A"}, {u"genre", u"Rock"}}), {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = FileName::suggestions(c.info, u"current"_s);
        EXPECT_EQ(got, c.expected) << describe(got);
    }
}

TEST_F(FileNameTest, SuggestionOrder) {
    const AudioInfo full =
        withTags({{u"artist", u"Artist"}, {u"album", u"Album"}, {u"track", u"3/12"}, {u"title", u"Title"}});
    const QList<FileName::Suggestion> all{{Pattern::artistTitle, u"Artist - Title"_s},
                                          {Pattern::trackTitle, u"03 - Title"_s},
                                          {Pattern::trackArtistTitle, u"03 - Artist - Title"_s},
                                          {Pattern::artistAlbumTrackTitle, u"Artist - Album - 03 - Title"_s}};
    struct Case {
        const char* what;
        std::optional<QString> remembered; // raw text under "fileNamePattern"
        QString current;
        QList<int> expected; // indexes into `all`
    };
    const Case cases[] = {
        {"default order", {}, u"x"_s, {0, 1, 2, 3}},
        {"remembered pattern first", u"trackArtistTitle"_s, u"x"_s, {2, 0, 1, 3}},
        {"last pattern remembered", u"artistAlbumTrackTitle"_s, u"x"_s, {3, 0, 1, 2}},
        {"unknown remembered text is ignored", u"albumFirst"_s, u"x"_s, {0, 1, 2, 3}},
        {"current name is not offered", {}, u"Artist - Title"_s, {1, 2, 3}},
        {"current name is not offered when remembered", u"artistTitle"_s, u"Artist - Title"_s, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.remembered)
            UserDefaults::standard().set(u"fileNamePattern"_s, *c.remembered);
        else
            UserDefaults::standard().remove(u"fileNamePattern"_s);
        QList<FileName::Suggestion> expected;
        for (int index : c.expected)
            expected.append(all[index]);
        const auto got = FileName::suggestions(full, c.current);
        EXPECT_EQ(got, expected) << describe(got);
    }
}

TEST_F(FileNameTest, RememberedPatternIsStoredAsItsRawValue) {
    EXPECT_EQ(FileName::lastPattern(), std::nullopt);
    for (Pattern pattern : FileName::allPatterns()) {
        FileName::setLastPattern(pattern);
        EXPECT_EQ(UserDefaults::standard().string(u"fileNamePattern"_s), FileName::rawValue(pattern));
        EXPECT_EQ(FileName::lastPattern(), pattern);
    }
    FileName::setLastPattern(std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().contains(u"fileNamePattern"_s));
    // A value of another type under the key is no pattern.
    UserDefaults::standard().set(u"fileNamePattern"_s, 2);
    EXPECT_EQ(FileName::lastPattern(), std::nullopt);
}

TEST_F(FileNameTest, Sanitized) {
    struct Case {
        QString name;
        QString extension;
        QString expected;
    };
    const Case cases[] = {
        {u"AC/DC"_s, u"mp3"_s, u"AC-DC"_s},
        {u"Live: Paris"_s, u"mp3"_s, u"Live - Paris"_s},
        {u"12:30"_s, {}, u"12-30"_s},
        {u"a:\u00a0b"_s, {}, u"a-\u00a0b"_s}, // only a plain space after the colon makes " - "
        {u"one\ntwo\r\nthree\u2028four"_s, {}, u"one two  three four"_s},
        {u"\t Song \u00a0"_s, {}, u"Song"_s},
        {u"\nSong"_s, {}, u"Song"_s}, // the line break became a space first
        {u"...hidden"_s, {}, u"hidden"_s},
        {u" .. x"_s, {}, u" x"_s}, // dots go after trimming; what follows them stays
        {u". . ."_s, {}, u" . ."_s},
        {u"..."_s, u"flac"_s, {}},
        {u" \t. \n"_s, {}, {}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileName::sanitized(c.name, c.extension), c.expected);
    }
}

TEST_F(FileNameTest, LongNamesAreCutAtWholeCharacters) {
    const QString eAcute = u"e\u0301"_s;                                    // 3 bytes, one character
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s; // 18 bytes, one character
    struct Case {
        const char* what;
        QString unit;
        int repeat;
        QString tail;
        QString extension;
        qsizetype expectedBytes;
    };
    const Case cases[] = {
        {"300 bytes of a combining pair, flac", eAcute, 100, {}, u"flac"_s, 249},
        {"300 bytes of 3-byte letters, flac", u"\u20ac"_s, 100, {}, u"flac"_s, 249},
        {"emoji sequences", family, 20, {}, u"mp3"_s, 234},
        {"no extension: 255 bytes", u"\u00e9"_s, 200, {}, {}, 254},
        {"fits exactly", u"a"_s, 250, {}, u"flac"_s, 250},
        {"trailing space of the cut stays", u"a"_s, 249, u" bbbb"_s, u"flac"_s, 250},
        {"extension leaves one byte", u"\u00e9"_s, 3, u"a"_s, QString(253, u'x'), 0},
        {"extension alone too long", u"a"_s, 10, {}, QString(255, u'x'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = c.unit.repeated(c.repeat) + c.tail;
        const QString cut = FileName::sanitized(name, c.extension);
        EXPECT_EQ(cut.toUtf8().size(), c.expectedBytes);
        EXPECT_TRUE(name.startsWith(cut));
        // The cut lies on a character boundary of the original.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
        finder.setPosition(cut.size());
        EXPECT_TRUE(finder.isAtBoundary());
        if (!cut.isEmpty()) {
            EXPECT_LE(cut.toUtf8().size() + (c.extension.isEmpty() ? 0 : 1 + c.extension.toUtf8().size()),
                      255);
        }
    }
    EXPECT_EQ(FileName::sanitized(u"a"_s.repeated(249) + u" bbbb"_s, u"flac"_s),
              u"a"_s.repeated(249) + u" "_s);
}

TEST_F(FileNameTest, TagsFromName) {
    struct Case {
        QString name;
        std::optional<FileName::ParsedTags> expected;
    };
    const Case cases[] = {
        {u"07 - Artist - Title"_s, FileName::ParsedTags{7, u"Artist"_s, u"Title"_s}},
        {u" +3 -  A\t - T "_s, FileName::ParsedTags{3, u"A"_s, u"T"_s}},
        {u"-2 - A - T"_s, FileName::ParsedTags{-2, u"A"_s, u"T"_s}},
        {u"9223372036854775807 - A - T"_s, FileName::ParsedTags{9223372036854775807LL, u"A"_s, u"T"_s}},
        {u"9223372036854775808 - A - T"_s, std::nullopt},
        {u"Artist - Album - Title"_s, std::nullopt},
        {u" - A - T"_s, std::nullopt},
        {u"7 Artist - Title"_s, FileName::ParsedTags{std::nullopt, u"7 Artist"_s, u"Title"_s}},
        {u"Artist - Title"_s, FileName::ParsedTags{std::nullopt, u"Artist"_s, u"Title"_s}},
        {u"01. Artist - Title"_s, FileName::ParsedTags{1, u"Artist"_s, u"Title"_s}},
        {u"01.  Art. Ist - Title"_s, FileName::ParsedTags{1, u"Art. Ist"_s, u"Title"_s}},
        {u"Mr. Big - Title"_s, FileName::ParsedTags{std::nullopt, u"Mr. Big"_s, u"Title"_s}},
        {u"1.5 Mix - Title"_s, FileName::ParsedTags{std::nullopt, u"1.5 Mix"_s, u"Title"_s}},
        {u"01.Artist - Title"_s, FileName::ParsedTags{std::nullopt, u"01.Artist"_s, u"Title"_s}},
        {u"01. - Title"_s, FileName::ParsedTags{std::nullopt, u"01."_s, u"Title"_s}},
        {u"Artist-Title"_s, std::nullopt},
        {u"Artist - "_s, std::nullopt},
        {u" - Title"_s, std::nullopt},
        {u"Title"_s, std::nullopt},
        {u"1 - 2 - 3 - 4"_s, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileName::tags(c.name), c.expected);
    }
}
