#include "updates/Version.h"

#include <gtest/gtest.h>

using namespace auralens;

TEST(VersionTest, ComponentsAreTheLeadingDigitsOfEveryNonEmptyPiece) {
    const struct {
        const char* text;
        QList<qint64> components;
    } cases[] = {
        {"", {}},
        {"1..2", {1, 2}},
        {".3.", {3}},
        {"2.0b3", {2, 0}},
        {"3b4.1", {3, 1}},
        {"beta.7", {0, 7}},
        {"1.99999999999999999999", {1, 0}}, // does not fit 64 bits
        {"9223372036854775807", {9223372036854775807LL}},
        {"1.-2", {1, 0}},
        {" 1.2", {0, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Version(QString::fromUtf8(c.text)).components(), c.components) << c.text;
}

TEST(VersionTest, OrderComparesNumbersPositionByPositionWithMissingAsZero) {
    enum Relation { less, equal, greater };
    const struct {
        const char* a;
        const char* b;
        Relation relation;
    } cases[] = {
        {"1.9", "1.10", less}, {"1.2", "1.2.0", equal}, {"2.0b3", "2.0", equal}, {"1.2.1", "1.2", greater},
        {"0", "0.0.1", less},  {"", "0", equal},        {"10", "9.99", greater}, {"1.0.0.1", "1", greater},
        {"beta", "0", equal},  {"2", "10", less},
    };
    for (const auto& c : cases) {
        const Version a(QString::fromUtf8(c.a)), b(QString::fromUtf8(c.b));
        EXPECT_EQ(a < b, c.relation == less) << c.a << " < " << c.b;
        EXPECT_EQ(b < a, c.relation == greater) << c.b << " < " << c.a;
        EXPECT_EQ(a == b, c.relation == equal) << c.a << " == " << c.b;
    }
}
