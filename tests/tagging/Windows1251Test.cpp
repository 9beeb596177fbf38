#include "tagging/Windows1251.h"

#include <gtest/gtest.h>

namespace auralens {
namespace {

TEST(Windows1251, RepairsMojibakeAndLeavesEverythingElse) {
    struct Case {
        QString value;
        QString expected;
    };
    const std::vector<Case> cases = {
        // Cyrillic bytes read as Latin-1.
        {QString::fromLatin1("\xCA\xE8\xED\xEE"), QStringLiteral("Кино")},
        {QString::fromLatin1("\xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8"),
         QStringLiteral("Группа крови")},
        {QString::fromLatin1("\xA8\xEB\xEA\xE0 2"), QStringLiteral("Ёлка 2")},
        // Real Latin-1 text: few high letters among many ASCII ones.
        {QStringLiteral("Motörhead"), QStringLiteral("Motörhead")},
        {QStringLiteral("Sigur Rós – Ágætis byrjun"), QStringLiteral("Sigur Rós – Ágætis byrjun")},
        {QStringLiteral("Café"), QStringLiteral("Café")},
        // Already Unicode.
        {QStringLiteral("Кино"), QStringLiteral("Кино")},
        // Exactly half of the letters high, in a word of their own: converted; one high letter only: kept.
        {QString::fromLatin1("ab \xE0\xE1"), QString::fromUtf8("ab аб")},
        {QString::fromLatin1("\xD1\xEF\xEB\xE8\xED Kino"), QString::fromUtf8("Сплин Kino")},
        // Western names and titles with accents, also in capitals: never Cyrillic.
        {QStringLiteral("Ça été"), QStringLiteral("Ça été")},
        {QStringLiteral("ÇA ÉTÉ"), QStringLiteral("ÇA ÉTÉ")},
        {QStringLiteral("Mañana és así"), QStringLiteral("Mañana és así")},
        {QStringLiteral("São João"), QStringLiteral("São João")},
        {QStringLiteral("Ærø Ålesund"), QStringLiteral("Ærø Ålesund")},
        {QStringLiteral("GÖTTERDÄMMERUNG"), QStringLiteral("GÖTTERDÄMMERUNG")},
        {QStringLiteral("Éric Séguéla à l'été"), QStringLiteral("Éric Séguéla à l'été")},
        {QStringLiteral("Jiří Bárta"), QStringLiteral("Jiří Bárta")},
        {QStringLiteral("Václav Hálek"), QStringLiteral("Václav Hálek")},
        {QStringLiteral("Björk Guðmundsdóttir"), QStringLiteral("Björk Guðmundsdóttir")},
        {QString::fromLatin1("\xE0"), QString::fromLatin1("\xE0")},
        // 0x98 has no character in Windows-1251: the value stays as it is.
        {QString::fromLatin1("\xCA\xE8\x98\xED"), QString::fromLatin1("\xCA\xE8\x98\xED")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Windows1251::repaired(c.value), c.expected) << c.value.toStdString();
}

TEST(Windows1251, DecodesTheWholeCodePage) {
    QByteArray all;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (b != 0x98) all.append(char(b));
    const auto text = Windows1251::decode(all);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), all.size());
    EXPECT_EQ(text->at(0), QChar(0x0402));               // 0x80 Ђ
    EXPECT_EQ(text->at(0x88 - 0x80), QChar(0x20AC));     // 0x88 €
    EXPECT_EQ(text->at(0xB9 - 0x80 - 1), QChar(0x2116)); // 0xB9 №
    EXPECT_EQ(text->right(1), QStringLiteral("я"));
    EXPECT_FALSE(Windows1251::decode("\x98").has_value());
}

} // namespace
} // namespace auralens
