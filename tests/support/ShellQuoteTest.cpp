#include "support/ShellQuote.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

using namespace auralens;

TEST(ShellQuote, QuotesAndSurvivesARealShell) {
    const QStringList cases{QStringLiteral("plain"),
                            QStringLiteral("it's"),
                            QStringLiteral("a b\"c$HOME`x`\\"),
                            QString(),
                            QStringLiteral("''"),
                            QStringLiteral("Motörhead; rm -rf /")};
    EXPECT_EQ(shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    for (const auto& text : cases) {
        const auto result =
            test::run(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("printf %s ") + shellQuoted(text)});
        EXPECT_EQ(QString::fromUtf8(result.standardOutput), text);
    }
}
