#include "common/TestSupport.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace auralens;

namespace {
QString freshPath(const char* name) {
    static int count = 0;
    return QDir(test::scratchDirectory()).filePath(QStringLiteral("defaults-%1-%2.json").arg(QLatin1String(name)).arg(++count));
}
} // namespace

TEST(UserDefaults, ValuesKeepTheirTypesAcrossReopening) {
    const QString path = freshPath("types");
    const QDateTime when = QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07.089Z"), Qt::ISODateWithMs);
    {
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.exists());
        defaults.set(QStringLiteral("flag"), false);
        defaults.set(QStringLiteral("text"), QStringLiteral("true"));
        defaults.set(QStringLiteral("count"), qint64(1) << 40);
        defaults.set(QStringLiteral("ratio"), 0.25);
        defaults.set(QStringLiteral("list"), QStringList{QStringLiteral("mp3"), QStringLiteral("flac")});
        defaults.set(QStringLiteral("empty"), QStringList{});
        defaults.set(QStringLiteral("when"), when);
        defaults.set(QStringLiteral("with/slash"), QStringLiteral("kept"));
        EXPECT_TRUE(defaults.exists());
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.boolean(QStringLiteral("flag")), false);
    EXPECT_EQ(reopened.boolean(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(reopened.string(QStringLiteral("text")), QStringLiteral("true"));
    EXPECT_EQ(reopened.integer(QStringLiteral("count")), qint64(1) << 40);
    EXPECT_EQ(reopened.integer(QStringLiteral("ratio")), std::nullopt);
    EXPECT_EQ(reopened.number(QStringLiteral("ratio")), 0.25);
    EXPECT_EQ(reopened.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("mp3"), QStringLiteral("flac")}));
    EXPECT_EQ(reopened.stringList(QStringLiteral("empty")), QStringList{});
    EXPECT_EQ(reopened.stringList(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(reopened.date(QStringLiteral("when")), when);
    EXPECT_EQ(reopened.string(QStringLiteral("with/slash")), QStringLiteral("kept"));
    EXPECT_FALSE(reopened.contains(QStringLiteral("absent")));
    EXPECT_EQ(reopened.dictionary().size(), 8);

    reopened.remove(QStringLiteral("flag"));
    EXPECT_FALSE(UserDefaults(path).contains(QStringLiteral("flag")));
}

TEST(UserDefaults, LooseReadingsFollowThePlatformRules) {
    const QString path = freshPath("loose");
    UserDefaults defaults(path);
    struct Case {
        QVariant stored;
        bool asBool;
        qint64 asInteger;
    };
    const Case cases[] = {
        {true, true, 1},
        {qint64(0), false, 0},
        {qint64(7), true, 7},
        {QStringLiteral("YES"), true, 0},
        {QStringLiteral("12"), true, 12},
        {QStringLiteral("no"), false, 0},
        {QStringList{QStringLiteral("1")}, false, 0},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString key = QStringLiteral("k%1").arg(i++);
        defaults.set(key, c.stored);
        EXPECT_EQ(defaults.boolValue(key), c.asBool) << c.stored.toString().toStdString();
        EXPECT_EQ(defaults.integerValue(key), c.asInteger) << c.stored.toString().toStdString();
    }
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("absent")));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("absent")), 0);
}

TEST(UserDefaults, AHandEditedOrBrokenFileReadsAsEmptyOrTyped) {
    const QString broken = freshPath("broken");
    test::writeAll(broken, "{not json");
    EXPECT_TRUE(UserDefaults(broken).dictionary().isEmpty());

    const QString edited = freshPath("edited");
    test::writeAll(edited, R"({"autoplay":"false","n":3,"list":["a",1]})");
    UserDefaults defaults(edited);
    EXPECT_EQ(defaults.boolean(QStringLiteral("autoplay")), std::nullopt);
    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 3);
    EXPECT_EQ(defaults.stringList(QStringLiteral("list")), std::nullopt);
}

TEST(UserDefaults, StandardDomainLivesUnderTheConfiguredRoot) {
    EXPECT_EQ(UserDefaults::standard().filePath(),
              QDir(UserDefaults::rootDirectory()).filePath(QStringLiteral("Tonewright/Auralens.json")));
    EXPECT_EQ(UserDefaults::domain(QStringLiteral("earmarker"), QStringLiteral("Earmarker"))->filePath(),
              QDir(UserDefaults::rootDirectory()).filePath(QStringLiteral("earmarker/Earmarker.json")));
}
