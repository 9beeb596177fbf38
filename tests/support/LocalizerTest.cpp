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
