#include "support/Localizer.h"
#include "common/TestSupport.h"

#include <QTranslator>

#include <gtest/gtest.h>

using namespace auralens;

namespace {
std::shared_ptr<const QTranslator> testTranslations() {
    auto translator = std::make_shared<QTranslator>();
    if (!translator->load(QStringLiteral(":/test/localizer_test_de.qm"))) return nullptr;
    return translator;
}
} // namespace

TEST(Localizer, LooksUpKeysAndFallsBackToTheKeyItself) {
    const auto translations = testTranslations();
    ASSERT_TRUE(translations);
    const Localizer german(QLocale(QLocale::German, QLocale::Germany), translations);
    EXPECT_EQ(german.text(L10N("Bit rate")), QStringLiteral("Bitrate"));
    EXPECT_EQ(german.text(L10N("Peak", "sample peak")), QStringLiteral("Spitze"));
    EXPECT_EQ(german.text(L10N("Untranslated")), QStringLiteral("Untranslated"));
    EXPECT_EQ(german.text(L10N("Not in the table")), QStringLiteral("Not in the table"));
    EXPECT_EQ(german.text(L10N("Straße ✓")), QStringLiteral("Straße ✓"));
    EXPECT_EQ(Localizer::english().text(L10N("Bit rate")), QStringLiteral("Bit rate"));
}

TEST(Localizer, PlaceholdersTakeTextsAndLocaleFormattedIntegersInOrder) {
    const Localizer german(QLocale(QLocale::German, QLocale::Germany), testTranslations());
    const Localizer& english = Localizer::english();
    struct Case {
        const Localizer* localizer;
        const char* key;
        std::initializer_list<Localizer::Argument> arguments;
        QString expected;
    };
    const Case cases[] = {
        {&english,
         "%@ of %lld files",
         {QStringLiteral("3"), qint64(12345)},
         QStringLiteral("3 of 12,345 files")},
        // The translation reorders the two placeholders by position; numbers use German grouping.
        {&german,
         "%@ of %lld files",
         {QStringLiteral("3"), qint64(12345)},
         QStringLiteral("12.345 Dateien, davon 3")},
        {&english, "%lld%% done", {qint64(50)}, QStringLiteral("50% done")},
        {&english, "%@ and %@", {QStringLiteral("%lld"), QStringLiteral("b")}, QStringLiteral("%lld and b")},
        {&english, "missing %@ %@", {QStringLiteral("one")}, QStringLiteral("missing one ")},
        {&english, "trailing %", {}, QStringLiteral("trailing %")},
        {&english, "%x stays", {}, QStringLiteral("%x stays")},
        {&english, "%lld", {qint64(-7)}, QStringLiteral("-7")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.localizer->format(c.key, c.arguments), c.expected) << c.key;
}

TEST(Localizer, SharedInstancesAreBuiltOnce) {
    EXPECT_EQ(&Localizer::ui(), &Localizer::ui());
    EXPECT_EQ(&Localizer::english(), &Localizer::english());
    EXPECT_EQ(Localizer::english().locale().name(), QStringLiteral("en_US"));
}

// Wherever the texts are shown in English (an English locale, the C locale, a language without a
// translation of its own) the keys that name the desktop's parts read as this platform names them,
// and German keeps its translation.
TEST(Localizer, EnglishTextsUseThisPlatformsWords) {
    const char* fileManagerKey =
        "Select an audio file in the file manager and press the shortcut. It only works while the file "
        "manager is active, so other apps keep the key.";
    const QString fileManager =
        QStringLiteral("Select an audio file in the file manager and press the shortcut. "
                       "It only works while the file manager is active, so other apps "
                       "keep the key.");
    struct Case {
        QLocale locale;
        QString expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), fileManager},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), fileManager},
        {QLocale::c(), fileManager},
        {QLocale(QLocale::French, QLocale::France), fileManager},
        {QLocale(QLocale::German, QLocale::Germany),
         QStringLiteral(
             "Wähle im Dateimanager eine Audiodatei aus und drücke das Tastenkürzel. Es wirkt nur, "
             "solange der Dateimanager aktiv ist – andere Apps behalten die Taste.")},
    };
    for (const auto& c : cases) {
        const Localizer localizer = Localizer::forLocale(c.locale);
        const std::string name = c.locale.name().toStdString();
        EXPECT_EQ(localizer.text(fileManagerKey), c.expected) << name;
        // Keys with nothing platform-bound stay as they are in English.
        if (c.locale.language() != QLocale::German) {
            EXPECT_EQ(localizer.text(L10N("Do Not Move")), QStringLiteral("Do Not Move")) << name;
        }
    }
    const Localizer english = Localizer::forLocale(QLocale(QLocale::English));
    EXPECT_EQ(english.format(L10N("%@ works best from an applications folder such as ~/Applications. It can "
                                  "move itself there and relaunch."),
                             {QStringLiteral("Auralens")}),
              QStringLiteral("Auralens works best from an applications folder such as ~/Applications. It can "
                             "move itself there and relaunch."));
}
