#include "updates/Updater.h"
#include "common/FakeAlertPresenter.h"
#include "common/LocalHttpServer.h"
#include "common/ScratchBundle.h"
#include "common/TestSupport.h"
#include "platform/URLSession.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "support/UserDefaults.h"
#include "updates/UpdateWindowOpener.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

class FakeUpdateWindow : public UpdateWindowOpener {
public:
    void show(const UpdateInfo& info, std::function<void()> skip) override {
        shown.append(info);
        this->skip = std::move(skip);
    }
    QList<UpdateInfo> shown;
    std::function<void()> skip;
};

QByteArray feed(const char* version, const char* downloadAttributes = "") {
    return "<VersionInfo><current>" + QByteArray(version) + "</current><linux " + downloadAttributes +
           ">https://example.invalid/Auralens.tar.xz</linux></VersionInfo>"
           "<VersionInfo><current>1.0</current></VersionInfo>";
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = test::scratchBundle(u"updater"_s, {});
        defaults = std::make_unique<UserDefaults>(QDir(bundle).filePath(u"defaults.json"_s));
        setRunningVersion("1.9");
        defaults->set(u"updateFeedURL"_s, server.url(u"/files/Auralens.xml"_s).toString());
        updater = std::make_unique<Updater>(*defaults, session);
        updater->setAlertPresenter(&alerts);
        updater->setUpdateWindowOpener(&window);
        updater->setSystemVersion(u"14.2.1"_s);
        QObject::connect(updater.get(), &Updater::checkHandled, [this] { ++handled; });
    }
    void TearDown() override { Links::setBundleDirectory({}); }

    void setRunningVersion(const char* version) {
        test::writeAll(QDir(bundle).filePath(u"Info.json"_s),
                       version
                           ? QByteArray("{\"CFBundleShortVersionString\":\"" + QByteArray(version) + "\"}")
                           : QByteArray("{}"));
        Links::setBundleDirectory(bundle);
    }
    void serveFeed(const QByteArray& body) {
        server.respond(u"/files/Auralens.xml"_s, {200, body, "application/xml"});
    }
    bool checkAndWait(bool userInitiated) {
        const int before = handled;
        updater->check(userInitiated);
        return test::waitUntil([&] { return handled > before; }, 30s);
    }
    QStringList alertMessages() const {
        QStringList list;
        for (const auto& alert : alerts.alerts)
            list.append(alert.messageText);
        return list;
    }

    test::LocalHttpServer server;
    URLSession session;
    std::unique_ptr<UserDefaults> defaults;
    QString bundle;
    test::FakeAlertPresenter alerts;
    FakeUpdateWindow window;
    std::unique_ptr<Updater> updater;
    int handled = 0;
};

} // namespace

TEST_F(UpdaterTest, ManualCheckOffersANewerReleaseOrSaysUpToDate) {
    const auto& l = Localizer::ui();
    const struct {
        const char* running; // nullptr: the bundle names no version
        QByteArray feed;
        bool offered;
    } cases[] = {
        {"1.9", feed("1.10"), true},
        {"1.2", feed("1.2.0"), false},
        {"1.9", feed("2.0", R"(max="14")"), false}, // 14.2.1 is beyond 14
        {"1.9", feed("2.0", R"(min="15.0")"), false},
        {"1.9", feed("2.0", R"(max="14.99")"), true},
        {"2.0", feed("1.10"), false},
        {nullptr, feed("0.0.1"), true}, // running "0": everything is newer
        {"1.9",
         "<VersionInfo><current>2.0</current></VersionInfo>"
         "<VersionInfo><current>1.0</current><linux>https://example.invalid/old</linux></VersionInfo>",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed.toStdString());
        setRunningVersion(c.running);
        serveFeed(c.feed);
        window.shown.clear();
        alerts.alerts.clear();
        ASSERT_TRUE(checkAndWait(true));
        if (c.offered) {
            ASSERT_EQ(window.shown.size(), 1);
            EXPECT_TRUE(alerts.alerts.isEmpty());
        } else {
            EXPECT_TRUE(window.shown.isEmpty());
            ASSERT_EQ(alerts.alerts.size(), 1);
            EXPECT_EQ(alerts.alerts[0].messageText, l.text("You're up to date"));
            EXPECT_EQ(alerts.alerts[0].informativeText,
                      l.format("Auralens %@ is the latest version.", {Links::version()}));
        }
    }
}

TEST_F(UpdaterTest, AnAnswerLargerThanAFeedIsAFailedCheck) {
    // A valid feed padded past one megabyte: cut off, never parsed, reported as a failed check.
    serveFeed(feed("2.0") + "<!--" + QByteArray(1100 * 1024, 'x') + "-->");
    ASSERT_TRUE(checkAndWait(true));
    EXPECT_TRUE(window.shown.isEmpty());
    EXPECT_EQ(alertMessages(), QStringList{Localizer::ui().text("Couldn't check for updates")});
    // Just under the cap it is a feed like any other.
    alerts.alerts.clear();
    serveFeed(feed("2.0") + "<!--" + QByteArray(1000 * 1024, 'x') + "-->");
    ASSERT_TRUE(checkAndWait(true));
    EXPECT_EQ(window.shown.size(), 1);
}

TEST_F(UpdaterTest, RequestIsAFreshGetWithTheUserAgent) {
    serveFeed(feed("2.0"));
    ASSERT_TRUE(checkAndWait(true));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, u"/files/Auralens.xml"_s);
    EXPECT_EQ(request.headers.value("user-agent"), "Auralens/1.9");
    ASSERT_EQ(window.shown.size(), 1);
    EXPECT_EQ(window.shown[0].releases.size(), 2);
    EXPECT_EQ(window.shown[0].downloadURL, QUrl(u"https://example.invalid/Auralens.tar.xz"_s));
}

TEST_F(UpdaterTest, SkippedVersionIsSilentInTheBackgroundButOfferedOnRequest) {
    serveFeed(feed("2.0"));
    ASSERT_TRUE(checkAndWait(true));
    ASSERT_EQ(window.shown.size(), 1);
    window.skip();
    EXPECT_EQ(defaults->string(u"skippedVersion"_s), u"2.0"_s);

    defaults->remove(u"lastUpdateCheck"_s);
    ASSERT_TRUE(checkAndWait(false));
    EXPECT_EQ(window.shown.size(), 1);
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_TRUE(defaults->date(u"lastUpdateCheck"_s)); // the feed was usable

    ASSERT_TRUE(checkAndWait(true));
    EXPECT_EQ(window.shown.size(), 2);

    // Only that exact text is skipped: "2.0.0" is offered in the background.
    serveFeed(feed("2.0.0"));
    ASSERT_TRUE(checkAndWait(false));
    EXPECT_EQ(window.shown.size(), 3);
}

TEST_F(UpdaterTest, BackgroundCheckRunsOnlyWhenOnAndMoreThanADayHasPassed) {
    serveFeed(feed("1.9"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* name;
        std::optional<QVariant> checkForUpdates;
        std::optional<QDateTime> lastCheck;
        bool checks;
    } cases[] = {
        {"23 hours ago", std::nullopt, now.addSecs(-23 * 3600), false},
        {"25 hours ago", std::nullopt, now.addSecs(-25 * 3600), true},
        {"never", std::nullopt, std::nullopt, true},
        {"in the future", std::nullopt, now.addSecs(3600), false},
        {"switched off", QVariant(false), std::nullopt, false},
        {"not a Boolean", QVariant(u"no"_s), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        const int before = handled;
        if (c.checkForUpdates)
            defaults->set(u"checkForUpdates"_s, *c.checkForUpdates);
        else
            defaults->remove(u"checkForUpdates"_s);
        if (c.lastCheck)
            defaults->set(u"lastUpdateCheck"_s, *c.lastCheck);
        else
            defaults->remove(u"lastUpdateCheck"_s);
        updater->checkInBackgroundIfDue();
        if (c.checks) {
            ASSERT_TRUE(test::waitUntil([&] { return handled > before; }, 30s));
            EXPECT_EQ(server.requests().size(), 1);
            // Up to date in the background: nothing shown, but the check is recorded.
            EXPECT_GT(*defaults->date(u"lastUpdateCheck"_s), now.addSecs(-5));
        } else {
            test::spinFor(300ms);
            EXPECT_TRUE(server.requests().isEmpty());
            EXPECT_EQ(handled, before);
        }
    }
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_TRUE(window.shown.isEmpty());
}

TEST_F(UpdaterTest, UnusableAnswersLeaveTheLastCheckAndAlertOnlyWhenAsked) {
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addDays(-3);
    const auto& l = Localizer::ui();
    const struct {
        const char* name;
        test::LocalHttpServer::Response response;
    } cases[] = {
        {"HTTP 404 with HTML", {404, "<html><body><h1>Not Found</h1></body></html>", "text/html"}},
        {"HTTP 500 with a feed", {500, feed("2.0"), "application/xml"}},
        {"empty body", {200, {}, "application/xml"}},
        {"HTML page with status 200", {200, "<html><body>Moved</body></html>", "text/html"}},
        {"feed cut short", {200, feed("2.0"), "application/xml", false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(u"/files/Auralens.xml"_s, c.response);
        defaults->set(u"lastUpdateCheck"_s, earlier);
        alerts.alerts.clear();
        ASSERT_TRUE(checkAndWait(false));
        EXPECT_TRUE(alerts.alerts.isEmpty());
        ASSERT_TRUE(checkAndWait(true));
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts[0].messageText, l.text("Couldn't check for updates"));
        EXPECT_EQ(alerts.alerts[0].informativeText, l.text("Please try again later."));
        EXPECT_EQ(defaults->date(u"lastUpdateCheck"_s), earlier);
        EXPECT_TRUE(window.shown.isEmpty());
    }
}

TEST_F(UpdaterTest, FeedLocationOverrideMustBeAnAbsoluteURL) {
    EXPECT_EQ(updater->feedURL(), server.url(u"/files/Auralens.xml"_s));
    for (const QVariant& invalid :
         {QVariant(u"not a url"_s), QVariant(u"http://[::1"_s), QVariant(42), QVariant(u""_s)}) {
        defaults->set(u"updateFeedURL"_s, invalid);
        EXPECT_EQ(updater->feedURL(), Updater::builtInFeedURL()) << invalid.toString().toStdString();
    }
}

TEST_F(UpdaterTest, ABuildWithoutFeedHostNeverAsksAnyone) {
    if (!Updater::builtInFeedURL().isEmpty()) GTEST_SKIP() << "this build names a feed host";
    defaults->remove(u"updateFeedURL"_s);
    ASSERT_TRUE(checkAndWait(true));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, Localizer::ui().text("Couldn't check for updates"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdaterTest, AResultArrivingAfterTheUpdaterIsGoneIsDropped) {
    server.respond(u"/files/Auralens.xml"_s, {200, feed("2.0"), "application/xml"});
    updater->check(true);
    updater.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }));
    test::spinFor(300ms);
    EXPECT_TRUE(window.shown.isEmpty());
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(UpdaterTest, AFeedThatIsNoHTTPAnswerCountsWhenItHasData) {
    const QString file = QDir(bundle).filePath(u"feed.xml"_s);
    test::writeAll(file, feed("2.0"));
    defaults->set(u"updateFeedURL"_s, QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(checkAndWait(true));
    EXPECT_EQ(window.shown.size(), 1);

    test::writeAll(file, {});
    ASSERT_TRUE(checkAndWait(true));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, Localizer::ui().text("Couldn't check for updates"));
}
