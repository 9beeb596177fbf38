#include "updates/UpdateInfo.h"

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<UpdateInfo> parse(const QByteArray& feed, const QString& system = u"14.2.1"_s) {
    return UpdateInfo::parse(feed, system, u"linux"_s);
}

const QByteArray threeReleases = R"(
<VersionInfo>
  <current>2.1</current>
  <date>05/03/2025</date>
  <changes>
    - Faster start
    • fixed a crash
  </changes>
  <linux>https://example.invalid/Auralens-2.1.tar.xz</linux>
  <mac-arm64>https://example.invalid/Auralens-2.1-arm.dmg</mac-arm64>
</VersionInfo>
<VersionInfo><current>2.0</current><date>1/2/2025</date><changes>Older</changes></VersionInfo>
<VersionInfo><current>1.9</current></VersionInfo>
)";

} // namespace

TEST(UpdateInfoTest, TopLevelReleasesWithOrWithoutDeclarationParseAlike) {
    const auto plain = parse(threeReleases);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->releases.size(), 3);
    EXPECT_EQ(plain->releases[0].version, u"2.1"_s);
    EXPECT_EQ(plain->releases[1].version, u"2.0"_s);
    EXPECT_EQ(plain->releases[2].version, u"1.9"_s);
    EXPECT_EQ(plain->releases[0].date, QDate(2025, 3, 5).startOfDay());
    EXPECT_EQ(plain->releases[1].date, QDate(2025, 2, 1).startOfDay());
    EXPECT_FALSE(plain->releases[2].date);
    EXPECT_EQ(plain->releases[0].changes, u"- Faster start\n    • fixed a crash"_s);
    EXPECT_EQ(plain->downloadURL, QUrl(u"https://example.invalid/Auralens-2.1.tar.xz"_s));
    // The other platforms' downloads are kept, not used.
    EXPECT_EQ(plain->downloads.value(u"mac-arm64"_s),
              QUrl(u"https://example.invalid/Auralens-2.1-arm.dmg"_s));

    const auto declared = parse(R"(<?xml version="1.0" encoding="utf-8"?>
<VersionInfo><current>3.0</current><linux>https://example.invalid/a.tar.xz</linux></VersionInfo>)");
    ASSERT_TRUE(declared);
    ASSERT_EQ(declared->releases.size(), 1);
    EXPECT_EQ(declared->releases[0].version, u"3.0"_s);
    EXPECT_TRUE(declared->downloadURL);

    // A declaration that never ends stays in the document, which then is not XML: nothing usable.
    EXPECT_FALSE(parse("<?xml version=\"1.0\" <VersionInfo><current>3.0</current></VersionInfo>"));
}

TEST(UpdateInfoTest, DownloadBoundsCompareWithTheSystemVersion) {
    const struct {
        const char* attributes;
        const char* system;
        bool compatible;
    } cases[] = {
        {"", "14.2.1", true},
        {R"(max="14")", "14.2.1", false}, // 14 means 14.0.0
        {R"(max="14.99")", "14.2.1", true},
        {R"(min="15.0")", "14.5.0", false},
        {R"(min="14.5")", "14.5.0", true},
        {R"(min="2.31" max="2.40")", "2.36.0", true},
        {R"(min="2.37")", "2.36.0", false},
    };
    for (const auto& c : cases) {
        const QByteArray feed = "<VersionInfo><current>2.0</current><linux " + QByteArray(c.attributes) +
                                ">https://example.invalid/x.tar.xz</linux></VersionInfo>";
        const auto info = parse(feed, QString::fromUtf8(c.system));
        ASSERT_TRUE(info) << c.attributes;
        EXPECT_EQ(info->downloadURL.has_value(), c.compatible) << c.attributes << " on " << c.system;
    }
}

TEST(UpdateInfoTest, DownloadURLsComeOnlyFromTheFirstReleaseAndMustBeURLs) {
    const struct {
        const char* name;
        QByteArray feed;
        std::optional<QUrl> download;
    } cases[] = {
        {"download only in the second release",
         "<VersionInfo><current>2</current></VersionInfo>"
         "<VersionInfo><current>1</current><linux>https://example.invalid/1.tar.xz</linux></VersionInfo>",
         std::nullopt},
        {"a later element of the same name wins",
         "<VersionInfo><current>2</current><linux>https://example.invalid/a</linux>"
         "<linux>https://example.invalid/b</linux></VersionInfo>",
         QUrl(u"https://example.invalid/b"_s)},
        {"an element before the first release counts",
         "<linux>https://example.invalid/early</linux><VersionInfo><current>2</current></VersionInfo>",
         QUrl(u"https://example.invalid/early"_s)},
        {"not a URL", "<VersionInfo><current>2</current><linux>not a url</linux></VersionInfo>",
         std::nullopt},
        {"empty", "<VersionInfo><current>2</current><linux>  </linux></VersionInfo>", std::nullopt},
        {"only another platform's element",
         "<VersionInfo><current>2</current><mac>https://example.invalid/x.dmg</mac></VersionInfo>",
         std::nullopt},
        {"an incompatible element leaves an earlier compatible one",
         "<VersionInfo><current>2</current><linux>https://example.invalid/ok</linux>"
         "<linux min=\"99\">https://example.invalid/new</linux></VersionInfo>",
         QUrl(u"https://example.invalid/ok"_s)},
        {"nested in other elements",
         "<channel><item><VersionInfo><current>2</current><x><linux>https://example.invalid/n</linux></x>"
         "</VersionInfo></item></channel>",
         QUrl(u"https://example.invalid/n"_s)},
    };
    for (const auto& c : cases) {
        const auto info = parse(c.feed);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->downloadURL, c.download) << c.name;
    }
}

TEST(UpdateInfoTest, DownloadsComeOverHttpsOrFromThisMachineOnly) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://example.invalid/a.tar.xz", true},
        {"HTTPS://example.invalid/a.tar.xz", true},
        {"http://127.0.0.1:8080/a.tar.xz", true},
        {"http://localhost/a.tar.xz", true},
        {"http://[::1]:9/a.tar.xz", true},
        {"http://example.invalid/a.tar.xz", false},
        {"http://127.0.0.1.example.invalid/a.tar.xz", false},
        {"file:///etc/passwd", false},
        {"file://localhost/tmp/a.tar.xz", false},
        {"data:application/x-xz;base64,AAAA", false},
        {"ftp://example.invalid/a.tar.xz", false},
        {"auralens-installer://run", false},
        {"https:/no-host", false},
    };
    for (const auto& c : cases) {
        const auto info =
            parse("<VersionInfo><current>2</current><linux>" + QByteArray(c.url) + "</linux></VersionInfo>");
        ASSERT_TRUE(info) << c.url;
        EXPECT_EQ(info->downloadURL.has_value(), c.accepted) << c.url;
    }
}

TEST(UpdateInfoTest, TextHandling) {
    const auto info = parse(R"(<VersionInfo>
        <current> 2.2 </current>
        <date>31/02/2025</date>
        <changes>Fish &amp; chips<![CDATA[ hidden ]]> and more</changes>
      </VersionInfo>
      <VersionInfo><current>2.1</current><date>2025-03-05</date></VersionInfo>
      <VersionInfo><current>ignored<b/>2.0.1</current><date> 7/3/2024 </date></VersionInfo>)");
    ASSERT_TRUE(info);
    ASSERT_EQ(info->releases.size(), 3);
    EXPECT_EQ(info->releases[0].version, u"2.2"_s);
    EXPECT_EQ(info->releases[0].changes,
              u"Fish & chips and more"_s); // entities resolved, CDATA not collected
    EXPECT_FALSE(info->releases[0].date);  // no such day
    EXPECT_FALSE(info->releases[1].date);  // another format
    // The text is what arrived since the latest start tag.
    EXPECT_EQ(info->releases[2].version, u"2.0.1"_s);
    EXPECT_EQ(info->releases[2].date, QDate(2024, 3, 7).startOfDay());
}

TEST(UpdateInfoTest, WhatCountsAsNoFeed) {
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("<html><body>Not Found</body></html>"));
    EXPECT_FALSE(
        parse("<VersionInfo><date>01/01/2025</date></VersionInfo>")); // first release without version
    EXPECT_FALSE(parse("<VersionInfo><current>2.0</current>"));       // never completed
}

TEST(UpdateInfoTest, AnXMLErrorKeepsWhatWasCollectedBefore) {
    const auto info = parse("<VersionInfo><current>2.0</current><linux>https://example.invalid/2</linux>"
                            "</VersionInfo><VersionInfo><current>1.0</current></Broken>");
    ASSERT_TRUE(info);
    ASSERT_EQ(info->releases.size(), 1);
    EXPECT_EQ(info->releases[0].version, u"2.0"_s);
    EXPECT_EQ(info->downloadURL, QUrl(u"https://example.invalid/2"_s));
}

TEST(UpdateInfoTest, ReleasesAfterAndDateOf) {
    const auto info = parse(threeReleases);
    ASSERT_TRUE(info);
    const auto versions = [](const QList<UpdateInfo::Release>& releases) {
        QStringList list;
        for (const auto& r : releases)
            list.append(r.version);
        return list;
    };
    EXPECT_EQ(versions(info->releasesAfter(u"1.9"_s)), (QStringList{u"2.1"_s, u"2.0"_s}));
    EXPECT_EQ(versions(info->releasesAfter(u"0"_s)), (QStringList{u"2.1"_s, u"2.0"_s, u"1.9"_s}));
    EXPECT_EQ(versions(info->releasesAfter(u"2.1.0"_s)), QStringList{u"2.1"_s}); // nothing newer: the first
    EXPECT_EQ(versions(info->releasesAfter(u"5"_s)), QStringList{u"2.1"_s});
    EXPECT_EQ(info->date(u"2.0.0"_s), QDate(2025, 2, 1).startOfDay());
    EXPECT_FALSE(info->date(u"1.9"_s)); // listed without a date
    EXPECT_FALSE(info->date(u"1.8"_s)); // not listed
}

TEST(UpdateInfoTest, DisplayLines) {
    const struct {
        QString changes;
        QStringList lines;
    } cases[] = {
        {u"  - fixed a crash"_s, {u"Fixed a crash"_s}},
        {u"• CRITICAL: data loss fixed\n-\n\n  \t\nsecond"_s, {u"CRITICAL: data loss fixed"_s, u"Second"_s}},
        {u"a\rb\r\nc\u2028d\u2029e\u0085f\u000Bg\u000Ch"_s,
         {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s, u"G"_s, u"H"_s}},
        {u"-- double dash"_s, {u"- double dash"_s}}, // only one marker is dropped
        {u"\t•\tÄrger mit iTunes"_s, {u"Ärger mit iTunes"_s}},
        {u"ßpecial"_s, {u"SSpecial"_s}},
        {u"keep Inner Case. "_s, {u"Keep Inner Case."_s}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        UpdateInfo::Release release;
        release.changes = c.changes;
        EXPECT_EQ(release.lines(), c.lines) << c.changes.toStdString();
    }
}
