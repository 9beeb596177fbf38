#include "support/Links.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace auralens;

class LinksTest : public ::testing::Test {
protected:
    void TearDown() override { Links::setBundleDirectory({}); }
    // Every bundle gets a folder of its own, whichever tests ran before in this process.
    QString bundle(const QByteArray& info) {
        static int count = 0;
        const QString dir =
            QDir(test::scratchDirectory()).filePath(QStringLiteral("links-bundle%1").arg(++count));
        QDir().mkpath(dir);
        if (!info.isNull()) test::writeAll(QDir(dir).filePath(QStringLiteral("Info.json")), info);
        return dir;
    }
};

TEST_F(LinksTest, VersionComesFromTheBundleWhenItIsAText) {
    Links::setBundleDirectory(bundle(R"({"CFBundleShortVersionString":"2.3.1","CFBundleVersion":"77"})"));
    EXPECT_EQ(Links::version(), QStringLiteral("2.3.1"));
    EXPECT_EQ(Links::buildNumber(), QStringLiteral("77"));
    Links::setBundleDirectory(bundle(R"({"CFBundleShortVersionString":231})"));
    EXPECT_EQ(Links::version(), QStringLiteral("0"));
    // No build number in the bundle: an empty text, not "0".
    EXPECT_EQ(Links::buildNumber(), QString());
}

TEST_F(LinksTest, InfoIsReadOnceSoAnUpdateOnDiskDoesNotChangeTheRunningVersion) {
    const QString dir = bundle(R"({"CFBundleShortVersionString":"1.0","CFBundleVersion":"10"})");
    Links::setBundleDirectory(dir);
    EXPECT_EQ(Links::version(), QStringLiteral("1.0"));
    test::writeAll(QDir(dir).filePath(QStringLiteral("Info.json")),
                   R"({"CFBundleShortVersionString":"2.0","CFBundleVersion":"20"})");
    EXPECT_EQ(Links::version(), QStringLiteral("1.0"));
    EXPECT_EQ(Links::buildNumber(), QStringLiteral("10"));
}

TEST_F(LinksTest, WithoutABundleTheCompiledInVersionIsUsed) {
    Links::setBundleDirectory(bundle(QByteArray()));
    EXPECT_EQ(Links::version(), QStringLiteral(AURALENS_VERSION));
    EXPECT_EQ(Links::buildNumber(), QStringLiteral(AURALENS_BUILD_NUMBER));
}

TEST_F(LinksTest, UrlCarriesExactlyTheThreeQueryItemsInOrder) {
    Links::setBundleDirectory(bundle(R"({"CFBundleShortVersionString":"1.4"})"));
    const QUrl url = Links::url(QStringLiteral("/apps/wave-shifter"), QStringLiteral("app_convert_m4a"));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), Links::host());
    EXPECT_EQ(url.path(), QStringLiteral("/apps/wave-shifter"));
    const auto items = QUrlQuery(url).queryItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], qMakePair(QStringLiteral("tw_product"), QStringLiteral("auralens")));
    EXPECT_EQ(items[1], qMakePair(QStringLiteral("tw_version"), QStringLiteral("1.4")));
    EXPECT_EQ(items[2], qMakePair(QStringLiteral("tw_source"), QStringLiteral("app_convert_m4a")));
    EXPECT_EQ(url.toString(),
              QStringLiteral("https://") + Links::host() +
                  QStringLiteral(
                      "/apps/wave-shifter?tw_product=auralens&tw_version=1.4&tw_source=app_convert_m4a"));
    // A source with reserved characters stays one query value.
    const QUrl odd = Links::url(QStringLiteral("x"), QStringLiteral("a&b=c"));
    EXPECT_EQ(QUrlQuery(odd).queryItemValue(QStringLiteral("tw_source"), QUrl::FullyDecoded),
              QStringLiteral("a&b=c"));
    EXPECT_EQ(odd.path(), QStringLiteral("/x"));
}
