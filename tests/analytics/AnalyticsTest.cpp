#include "analytics/Analytics.h"
#include "common/LocalHttpServer.h"
#include "common/ScratchBundle.h"
#include "common/TestSupport.h"
#include "platform/URLSession.h"
#include "support/Links.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Response = test::LocalHttpServer::Response;

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::scratchBundle(u"analytics"_s,
                                  R"({"CFBundleShortVersionString":"1.5","CFBundleVersion":"42"})");
        defaults = std::make_unique<UserDefaults>(QDir(dir).filePath(u"defaults.json"_s));
        server.respond(u"/mp/collect"_s, {204, {}});
    }
    void TearDown() override {
        analytics.reset();
        Links::setBundleDirectory({});
    }

    Analytics::Configuration configuration() {
        Analytics::Configuration c;
        c.measurementID = u"G-TEST123"_s;
        c.apiSecret = u"s3cr3t&x"_s;
        c.collectEndpoint = server.url(u"/mp/collect"_s);
        c.addressServices = {server.url(u"/ip1"_s), server.url(u"/ip2"_s)};
        c.platform = u"X11; Linux x86_64"_s;
        c.systemName = u"Debian GNU/Linux"_s;
        c.systemVersion = u"12"_s;
        c.today = [this] { return today; };
        return c;
    }
    Analytics& start(std::optional<Analytics::Configuration> c = std::nullopt) {
        analytics.reset();
        analytics = std::make_unique<Analytics>(*defaults, session, c ? *c : configuration());
        return *analytics;
    }

    QList<QJsonObject> bodies() const {
        QList<QJsonObject> list;
        for (const auto& request : server.requests(u"/mp/collect"_s))
            list.append(QJsonDocument::fromJson(request.body).object());
        return list;
    }
    QStringList eventNames() const {
        QStringList names;
        for (const auto& body : bodies())
            for (const auto& event : body.value(u"events"_s).toArray())
                names.append(event.toObject().value(u"name"_s).toString());
        return names;
    }
    bool waitForEvents(qsizetype count) {
        return test::waitUntil([&] { return server.requests(u"/mp/collect"_s).size() >= count; }, 20s);
    }
    QStringList paths() const {
        QStringList list;
        for (const auto& request : server.requests())
            list.append(request.path());
        return list;
    }

    QString dir;
    test::LocalHttpServer server;
    URLSession session;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Analytics> analytics;
    QDate today{2025, 3, 7};
};

} // namespace

TEST_F(AnalyticsTest, FirstLaunchSendsFirstRunThenStartWithTheWholePayload) {
    server.respond(u"/ip1"_s, {200, "203.0.113.7\n"});
    Analytics& a = start();
    EXPECT_TRUE(a.isFirstRun());
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s)
                    .match(a.clientID())
                    .hasMatch());
    EXPECT_EQ(defaults->string(u"analyticsClientID"_s), a.clientID());

    a.trackLaunch();
    ASSERT_TRUE(waitForEvents(2));
    test::spinFor(200ms);
    EXPECT_EQ(eventNames(), (QStringList{u"app_first_run"_s, u"app_start"_s}));
    // The address is looked up once, before anything is sent; the second service is not needed.
    EXPECT_EQ(paths(), (QStringList{u"/ip1"_s, u"/mp/collect"_s, u"/mp/collect"_s}));
    EXPECT_EQ(defaults->string(u"analyticsLastVersion"_s), u"1.5"_s);

    const auto request = server.requests(u"/mp/collect"_s).first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("user-agent"), "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
                                                   "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
    const auto query = QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(query.size(), 2);
    EXPECT_EQ(query[0], qMakePair(u"measurement_id"_s, u"G-TEST123"_s));
    EXPECT_EQ(query[1], qMakePair(u"api_secret"_s, u"s3cr3t&x"_s));

    const QJsonObject expected{
        {u"client_id"_s, a.clientID()},
        {u"device"_s, QJsonObject{{u"category"_s, u"desktop"_s},
                                  {u"operating_system"_s, u"Debian GNU/Linux"_s},
                                  {u"operating_system_version"_s, u"12"_s}}},
        {u"events"_s, QJsonArray{QJsonObject{{u"name"_s, u"app_first_run"_s},
                                             {u"params"_s, QJsonObject{{u"session_id"_s, a.sessionID()},
                                                                       {u"engagement_time_msec"_s, 100},
                                                                       {u"app_version"_s, u"1.5"_s},
                                                                       {u"app_version_code"_s, 10500},
                                                                       {u"app_build"_s, u"42"_s},
                                                                       {u"os"_s, u"X11; Linux x86_64"_s}}}}}},
        {u"ip_override"_s, u"203.0.113.7"_s},
    };
    EXPECT_EQ(bodies().first(), expected);
    EXPECT_TRUE(QRegularExpression(u"^\\d{9,}$"_s).match(a.sessionID()).hasMatch());

    // Later events go out at once with the same address and session.
    a.track(u"app_social"_s);
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(bodies().last().value(u"ip_override"_s), u"203.0.113.7"_s);
    EXPECT_EQ(server.requests(u"/ip1"_s).size(), 1);
}

TEST_F(AnalyticsTest, LaunchAfterAnUpdateAndAfterARestart) {
    defaults->set(u"analyticsClientID"_s, u"kept-id"_s);
    defaults->set(u"analyticsLastVersion"_s, u"1.4"_s);
    Analytics& a = start();
    EXPECT_FALSE(a.isFirstRun());
    a.trackLaunch();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(eventNames(), (QStringList{u"app_updated"_s, u"app_start"_s}));
    const auto first = bodies().first();
    EXPECT_EQ(first.value(u"client_id"_s), u"kept-id"_s);
    EXPECT_EQ(first.value(u"events"_s)[0][u"params"_s][u"from_version"_s], u"1.4"_s);
    EXPECT_FALSE(first.contains(u"ip_override"_s)); // no service answered

    server.clearRequests();
    start().trackLaunch();
    ASSERT_TRUE(waitForEvents(1));
    test::spinFor(200ms);
    EXPECT_EQ(eventNames(), QStringList{u"app_start"_s});
}

TEST_F(AnalyticsTest, NothingIsSentWhenReportingIsOffOrTheBuildNamesNoEndpoint) {
    const struct {
        const char* name;
        std::function<void(Analytics::Configuration&)> change;
        std::optional<QVariant> sendStatistics;
    } cases[] = {
        {"reporting off", [](auto&) {}, QVariant(false)},
        {"no measurement identifier", [](auto& c) { c.measurementID.clear(); }, std::nullopt},
        {"no secret", [](auto& c) { c.apiSecret.clear(); }, std::nullopt},
        {"no collection host", [](auto& c) { c.collectEndpoint = QUrl(); }, std::nullopt},
        {"the build's own settings",
         [](auto& c) {
             auto today = c.today;
             c = Analytics::Configuration::build();
             c.today = today;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->remove(u"analyticsLastVersion"_s);
        defaults->remove(u"analyticsLastPanelDay"_s);
        if (c.sendStatistics)
            defaults->set(u"sendStatistics"_s, *c.sendStatistics);
        else
            defaults->remove(u"sendStatistics"_s);
        auto configuration = this->configuration();
        c.change(configuration);
        if (configuration.canSend()) continue; // a build configured for sending statistics
        Analytics& a = start(configuration);
        a.trackLaunch();
        a.trackPanelOpen();
        a.track(u"app_convert"_s);
        a.queue().sync([] {});
        test::spinFor(300ms);
        EXPECT_TRUE(server.requests().isEmpty()) << paths().join(u' ').toStdString();
        // The launch and the day are recorded all the same.
        EXPECT_EQ(defaults->string(u"analyticsLastVersion"_s), u"1.5"_s);
        EXPECT_EQ(defaults->string(u"analyticsLastPanelDay"_s), u"2025-3-7"_s);
    }
    // Anything but a stored Boolean false leaves reporting on.
    defaults->set(u"sendStatistics"_s, u"NO"_s);
    EXPECT_TRUE(start().isEnabled());
}

TEST_F(AnalyticsTest, AddressAnswersAreAcceptedOnlyWhenTheyLookLikeAnAddress) {
    const struct {
        const char* name;
        Response first;
        std::optional<QString> address;
    } cases[] = {
        {"IPv4 with a newline", {200, "203.0.113.7\r\n"}, u"203.0.113.7"_s},
        {"IPv6 in capitals", {200, "  2001:DB8::1 "}, u"2001:DB8::1"_s},
        {"45 characters", {200, QByteArray(45, 'a')}, QString(45, u'a')},
        {"46 characters", {200, QByteArray(46, 'a')}, u"198.51.100.2"_s},
        {"an HTML page", {200, "<html><body>203.0.113.7</body></html>", "text/html"}, u"198.51.100.2"_s},
        {"a space inside", {200, "203.0.113.7 x"}, u"198.51.100.2"_s},
        {"empty", {200, "  \n"}, u"198.51.100.2"_s},
        {"status 201", {201, "203.0.113.7"}, u"198.51.100.2"_s},
        {"status 404", {404, "203.0.113.7"}, u"198.51.100.2"_s},
    };
    server.respond(u"/ip2"_s, {200, "198.51.100.2"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.respond(u"/ip1"_s, c.first);
        start().track(u"app_test"_s);
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(bodies().first().value(u"ip_override"_s).toString(), c.address.value_or(QString()));
    }
}

TEST_F(AnalyticsTest, EventsGoOutWithoutAddressWhenBothServicesFail) {
    server.respond(u"/ip1"_s, {500, "<html>oops</html>", "text/html"});
    // The second service is not even reachable.
    auto configuration = this->configuration();
    {
        test::LocalHttpServer gone;
        configuration.addressServices[1] = gone.url(u"/"_s);
    }
    Analytics& a = start(configuration);
    a.track(u"one"_s);
    a.track(u"two"_s, {{u"n"_s, 2}});
    a.track(u"three"_s);
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(eventNames(), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    for (const auto& body : bodies())
        EXPECT_FALSE(body.contains(u"ip_override"_s));
    EXPECT_EQ(server.requests(u"/ip1"_s).size(), 1);
}

TEST_F(AnalyticsTest, AnAddressServiceThatNeverAnswersIsGivenUpAfterTheTimeOut) {
    server.respond(u"/ip1"_s, {200, "203.0.113.7", "text/plain", true});
    server.respond(u"/ip2"_s, {200, "198.51.100.2"});
    auto configuration = this->configuration();
    configuration.lookupTimeout = 300ms;
    Analytics& a = start(configuration);
    a.track(u"waiting"_s);
    a.queue().sync([] {});
    test::spinFor(100ms);
    EXPECT_TRUE(server.requests(u"/mp/collect"_s).isEmpty()); // held back while the lookup runs
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_FALSE(bodies().first().contains(u"ip_override"_s));
    EXPECT_TRUE(server.requests(u"/ip2"_s).isEmpty());
}

TEST_F(AnalyticsTest, TurningReportingOffWhileEventsWaitForTheAddressDropsThem) {
    // The address service is slow; the user switches statistics off before it answers.
    server.respond(u"/ip1"_s, {200, "203.0.113.7", "text/plain", true});
    auto configuration = this->configuration();
    configuration.lookupTimeout = 300ms;
    Analytics& a = start(configuration);
    a.track(u"app_start"_s);
    a.track(u"app_panel"_s);
    a.queue().sync([] {});
    defaults->set(u"sendStatistics"_s, false);
    test::spinFor(800ms); // past the lookup's time-out, when waiting events would go out
    a.queue().sync([] {});
    test::spinFor(200ms);
    EXPECT_TRUE(server.requests(u"/mp/collect"_s).isEmpty());

    // Switched on again: new events go out, the dropped ones never do.
    defaults->set(u"sendStatistics"_s, true);
    a.track(u"later"_s);
    ASSERT_TRUE(waitForEvents(1));
    test::spinFor(200ms);
    EXPECT_EQ(eventNames(), QStringList{u"later"_s});
}

TEST_F(AnalyticsTest, PanelEventOncePerLocalDay) {
    server.respond(u"/ip1"_s, {200, "203.0.113.7"});
    Analytics& a = start();
    a.trackPanelOpen();
    a.trackPanelOpen();
    a.trackPanelOpen();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(defaults->string(u"analyticsLastPanelDay"_s), u"2025-3-7"_s);
    today = QDate(2025, 12, 31);
    a.trackPanelOpen();
    a.trackPanelOpen();
    ASSERT_TRUE(waitForEvents(2));
    test::spinFor(200ms);
    EXPECT_EQ(eventNames(), (QStringList{u"app_panel"_s, u"app_panel"_s}));
    EXPECT_EQ(defaults->string(u"analyticsLastPanelDay"_s), u"2025-12-31"_s);
}

TEST_F(AnalyticsTest, CallerParametersWinOverTheBaseValues) {
    server.respond(u"/ip1"_s, {200, "203.0.113.7"});
    start().track(u"app_social"_s,
                  {{u"app_version"_s, u"9.9"_s}, {u"engagement_time_msec"_s, 5}, {u"extra"_s, true}});
    ASSERT_TRUE(waitForEvents(1));
    const auto params = bodies().first().value(u"events"_s)[0][u"params"_s].toObject();
    EXPECT_EQ(params.value(u"app_version"_s), u"9.9"_s);
    EXPECT_EQ(params.value(u"engagement_time_msec"_s), 5);
    EXPECT_EQ(params.value(u"extra"_s), true);
    EXPECT_EQ(params.value(u"app_version_code"_s),
              10500); // derived from the running version, not the caller's
    EXPECT_EQ(params.value(u"session_id"_s), analytics->sessionID());
}

TEST(AnalyticsVersionCodeTest, Codes) {
    const struct {
        const char* version;
        qint64 code;
    } cases[] = {
        {"2.1.3", 20103},
        {"2.10", 21000},
        {"1", 10000},
        {"", 0},
        {"1.2.3.4", 10203},
        {"1.x.3", 10003},
        {"1.2b.3", 10003},
        {"1..2", 10200},
        {"+1.0", 0},
        {"99999999999999999999.1", 100},
        {"92233720368547758.0.0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Analytics::versionCode(QString::fromUtf8(c.version)), c.code) << c.version;
}
