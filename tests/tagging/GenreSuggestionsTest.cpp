#include "tagging/GenreSuggestions.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {
const QString historyKey = u"genreHistory"_s;

// Each test gets preferences of its own, so histories never leak between tests.
class GenreSuggestionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        path = QDir(test::scratchDirectory()).filePath(u"genres-%1.json"_s.arg(++count));
        defaults = std::make_unique<UserDefaults>(path);
    }
    GenreSuggestions withHistory(const QStringList& history) {
        defaults->set(historyKey, history);
        return GenreSuggestions(*defaults);
    }

    QString path;
    std::unique_ptr<UserDefaults> defaults;
};
} // namespace

TEST_F(GenreSuggestionsTest, BuiltInListStartsAndEndsAsPublished) {
    const QStringList& list = GenreSuggestions::builtIn();
    EXPECT_EQ(list.size(), 56);
    EXPECT_EQ(list.first(), u"Acoustic"_s);
    EXPECT_EQ(list.indexOf(u"R&B"_s) + 1, list.indexOf(u"Rap"_s));
    EXPECT_EQ(list.last(), u"World"_s);
}

TEST_F(GenreSuggestionsTest, NotingBuildsTheHistory) {
    struct Case {
        const char* what;
        QStringList before;
        std::optional<QString> genre;
        QStringList after;
    };
    const QString forty = u"x"_s.repeated(40);
    const QString fortyAccented = u"e\u0301"_s.repeated(40); // 80 code units, 40 characters
    const Case cases[] = {
        {"two genres in tag order", {}, u"Rock; Pop"_s, {u"Rock"_s, u"Pop"_s}},
        {"newest spelling first", {u"Rock"_s, u"Pop"_s}, u"pop"_s, {u"pop"_s, u"Rock"_s}},
        {"moved to the front",
         {u"Jazz"_s, u"Soul"_s, u"Funk"_s},
         u"funk;SOUL"_s,
         {u"funk"_s, u"SOUL"_s, u"Jazz"_s}},
        {"repeats within one tag", {}, u"Rock;Pop;rock"_s, {u"Rock"_s, u"Pop"_s}},
        {"parenthesised code is text", {}, u"(17)"_s, {u"(17)"_s}},
        {"digits with letters stay", {}, u"80s"_s, {u"80s"_s}},
        {"spaces and tabs trimmed, empty pieces dropped", {}, u" ;\tAmbient \t;;"_s, {u"Ambient"_s}},
        {"forty characters", {}, forty, {forty}},
        {"forty combined characters", {}, fortyAccented, {fortyAccented}},
        {"numeric codes skipped, others kept", {u"Folk"_s}, u"17; Blues; -3"_s, {u"Blues"_s, u"Folk"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GenreSuggestions genres = withHistory(c.before);
        genres.note(c.genre);
        EXPECT_EQ(genres.history(), c.after);
        EXPECT_EQ(defaults->stringList(historyKey), c.after);
        // What was stored is what a fresh instance starts from.
        EXPECT_EQ(GenreSuggestions(*defaults).history(), c.after);
    }
}

TEST_F(GenreSuggestionsTest, NothingKeptWritesNothing) {
    const std::optional<QString> genres[] = {std::nullopt, u"17"_s, u"+17"_s,           u"-0"_s,
                                             u" ; \t;"_s,  u""_s,   u"x"_s.repeated(41)};
    for (const auto& genre : genres) {
        SCOPED_TRACE(genre.value_or(u"(none)"_s).toStdString());
        GenreSuggestions suggestions(*defaults);
        suggestions.note(genre);
        EXPECT_TRUE(suggestions.history().isEmpty());
        EXPECT_FALSE(defaults->contains(historyKey));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST_F(GenreSuggestionsTest, HistoryKeepsTheNewestTwoHundred) {
    QStringList full;
    for (int i = 0; i < 200; ++i)
        full.append(u"Genre %1"_s.arg(i));
    GenreSuggestions genres = withHistory(full);
    genres.note(u"Newest"_s);
    ASSERT_EQ(genres.history().size(), 200);
    EXPECT_EQ(genres.history().first(), u"Newest"_s);
    EXPECT_EQ(genres.history().last(), u"Genre 198"_s);
    EXPECT_EQ(defaults->stringList(historyKey)->size(), 200);

    // Re-noting an entry already present moves it and drops nothing.
    genres.note(u"genre 198"_s);
    EXPECT_EQ(genres.history().size(), 200);
    EXPECT_EQ(genres.history().first(), u"genre 198"_s);
    EXPECT_EQ(genres.history().last(), u"Genre 197"_s);
}

TEST_F(GenreSuggestionsTest, Completion) {
    struct Case {
        QStringList history;
        QString typed;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {{}, u""_s, std::nullopt},
        {{}, u"r"_s, u"R&B"_s},
        {{u"Reggaeton"_s}, u"r"_s, u"Reggaeton"_s},
        {{}, u"Rock"_s, std::nullopt},
        {{u"Rock and Roll"_s}, u"Rock"_s, u"Rock and Roll"_s},
        {{u"Rock and Roll"_s}, u"ROCK A"_s, u"Rock and Roll"_s},
        {{u"rock"_s}, u"ROCK"_s, std::nullopt},
        {{}, u"hip"_s, u"Hip-Hop"_s},
        {{}, u"Indie"_s, u"Indie Pop"_s},
        {{}, u"zz"_s, std::nullopt},
        {{}, u" r"_s, std::nullopt},
        // Lengths count characters as seen: an accent built from two code points is one.
        {{u"Ye\u0301"_s}, u"Ye"_s, std::nullopt},
        {{u"Ye\u0301s"_s}, u"Ye"_s, u"Ye\u0301s"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " after " + c.history.join(u", "_s).toStdString());
        EXPECT_EQ(withHistory(c.history).completion(c.typed), c.expected);
    }
}

TEST_F(GenreSuggestionsTest, Matching) {
    const QStringList firstBuiltIn = GenreSuggestions::builtIn().mid(0, 25);
    struct Case {
        QStringList history;
        QString text;
        qsizetype limit;
        QStringList expected;
    };
    const Case cases[] = {
        {{}, u""_s, 25, firstBuiltIn},
        {{}, u" \t"_s, 25, firstBuiltIn},
        {{u"Acoustic"_s, u"Shoegaze"_s}, u""_s, 3, {u"Acoustic"_s, u"Shoegaze"_s, u"Alternative"_s}},
        {{}, u"hop"_s, 25, {u"Hip-Hop"_s, u"Trip-Hop"_s}},
        {{}, u"\tHOP "_s, 25, {u"Hip-Hop"_s, u"Trip-Hop"_s}},
        {{u"Hopepunk"_s, u"Jazz"_s}, u"hop"_s, 25, {u"Hopepunk"_s, u"Hip-Hop"_s, u"Trip-Hop"_s}},
        {{u"rock"_s}, u"rock"_s, 3, {u"rock"_s, u"Hard Rock"_s, u"Indie Rock"_s}},
        {{u"rock"_s}, u"ROCK"_s, 25, {u"rock"_s, u"Hard Rock"_s, u"Indie Rock"_s, u"Post-Rock"_s}},
        {{u"\u00e9lectro"_s}, u"\u00c9LEC"_s, 25, {u"\u00e9lectro"_s}},
        {{}, u"pop"_s, 0, {}},
        {{}, u"nothing like it"_s, 25, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " after " + c.history.join(u", "_s).toStdString());
        EXPECT_EQ(withHistory(c.history).matching(c.text, c.limit), c.expected);
    }
}

TEST(GenreSuggestionsShared, LivesOverTheStandardPreferences) {
    GenreSuggestions& shared = GenreSuggestions::shared();
    EXPECT_EQ(&shared, &GenreSuggestions::shared());
    shared.note(u"Shared Genre"_s);
    EXPECT_EQ(shared.history().first(), u"Shared Genre"_s);
    EXPECT_EQ(UserDefaults::standard().stringList(historyKey).value_or(QStringList()).value(0),
              u"Shared Genre"_s);
}
