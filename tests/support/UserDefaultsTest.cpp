#include "support/UserDefaults.h"
#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace auralens;

namespace {
QString freshPath(const char* name) {
    static int count = 0;
    return QDir(test::scratchDirectory())
        .filePath(QStringLiteral("defaults-%1-%2.json").arg(QLatin1String(name)).arg(++count));
}
} // namespace

TEST(UserDefaults, ValuesKeepTheirTypesAcrossReopening) {
    const QString path = freshPath("types");
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07.089Z"), Qt::ISODateWithMs);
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
    EXPECT_EQ(reopened.stringList(QStringLiteral("list")),
              (QStringList{QStringLiteral("mp3"), QStringLiteral("flac")}));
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

TEST(UserDefaults, AHandEditedFileReadsTyped) {
    const QString edited = freshPath("edited");
    test::writeAll(edited, R"({"autoplay":"false","n":3,"list":["a",1]})");
    UserDefaults defaults(edited);
    EXPECT_EQ(defaults.boolean(QStringLiteral("autoplay")), std::nullopt);
    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 3);
    EXPECT_EQ(defaults.stringList(QStringLiteral("list")), std::nullopt);

    // Numbers no integer can hold read as numbers; the loose integer reading saturates.
    const QString huge = freshPath("huge");
    test::writeAll(huge, R"({"big":1e300,"small":-1e300,"edge":9.3e18,"text":"1e40","frac":2.5})");
    UserDefaults numbers(huge);
    EXPECT_EQ(numbers.integer(QStringLiteral("big")), std::nullopt);
    EXPECT_EQ(numbers.number(QStringLiteral("big")), 1e300);
    EXPECT_EQ(numbers.integerValue(QStringLiteral("big")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(numbers.integerValue(QStringLiteral("small")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(numbers.integerValue(QStringLiteral("edge")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(numbers.integerValue(QStringLiteral("text")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(numbers.integerValue(QStringLiteral("frac")), 2);
}

namespace {
QStringList damagedCopies(const QString& path) {
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
}
} // namespace

TEST(UserDefaults, ADamagedFileIsMovedAsideNotOverwritten) {
    for (const QByteArray& damage :
         {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("\x01\x02 binary")}) {
        SCOPED_TRACE(damage.toStdString());
        const QString path = freshPath("damaged");
        test::writeAll(path, damage);
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.dictionary().isEmpty());
        defaults.set(QStringLiteral("autoplay"), true);
        const QStringList aside = damagedCopies(path);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(test::readAll(QFileInfo(path).dir().filePath(aside.first())), damage);
        EXPECT_EQ(UserDefaults(path).boolean(QStringLiteral("autoplay")), true);
    }
}

TEST(UserDefaults, DamageWhileRunningKeepsWhatWasRead) {
    const QString path = freshPath("running");
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("sendStatistics"), false);
    defaults.set(QStringLiteral("analyticsClientID"), QStringLiteral("abc"));
    test::writeAll(path, "{\"sendStatistics\": fal"); // cut short by something else
    defaults.set(QStringLiteral("autoplay"), true);
    EXPECT_EQ(damagedCopies(path).size(), 1);
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.boolean(QStringLiteral("sendStatistics")), false);
    EXPECT_EQ(reopened.string(QStringLiteral("analyticsClientID")), QStringLiteral("abc"));
    EXPECT_EQ(reopened.boolean(QStringLiteral("autoplay")), true);
}

TEST(UserDefaults, AWriteReplacesTheFileWhole) {
    // Saved through a new file renamed over the old one: a second hard link keeps the old contents,
    // which an in-place write (that a crash could leave half done) would have changed.
    const QString path = freshPath("atomic");
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("a"), qint64(1));
    const QString other = path + QStringLiteral(".link");
    test::checkedRun(QStringLiteral("ln"), {path, other});
    const QByteArray before = test::readAll(other);
    defaults.set(QStringLiteral("b"), qint64(2));
    EXPECT_EQ(test::readAll(other), before);
    EXPECT_EQ(UserDefaults(path).integer(QStringLiteral("b")), 2);
}

TEST(UserDefaults, StandardDomainLivesUnderTheConfiguredRoot) {
    EXPECT_EQ(UserDefaults::standard().filePath(),
              QDir(UserDefaults::rootDirectory()).filePath(QStringLiteral("Tonewright/Auralens.json")));
    EXPECT_EQ(UserDefaults::domain(QStringLiteral("earmarker"), QStringLiteral("Earmarker"))->filePath(),
              QDir(UserDefaults::rootDirectory()).filePath(QStringLiteral("earmarker/Earmarker.json")));
}
