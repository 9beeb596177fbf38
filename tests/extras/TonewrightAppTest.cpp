#include "extras/TonewrightApp.h"
#include "analytics/Analytics.h"
#include "common/FakeAlertPresenter.h"
#include "common/FakeWorkspace.h"
#include "common/LocalHttpServer.h"
#include "common/ScratchBundle.h"
#include "common/TestSupport.h"
#include "platform/URLSession.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

class TonewrightAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString dir = test::scratchBundle(u"handoff"_s, R"({"CFBundleShortVersionString":"1.5"})");
        defaults = std::make_unique<UserDefaults>(QDir(dir).filePath(u"defaults.json"_s));
        server.respond(u"/mp/collect"_s, {204, {}});
        Analytics::Configuration configuration;
        configuration.measurementID = u"G-TEST"_s;
        configuration.apiSecret = u"secret"_s;
        configuration.collectEndpoint = server.url(u"/mp/collect"_s);
        analytics = std::make_unique<Analytics>(*defaults, session, configuration);
    }
    void TearDown() override {
        analytics.reset();
        Links::setBundleDirectory({});
    }

    // The events that reached the collection endpoint once the statistics queue has drained.
    QStringList events() {
        analytics->queue().sync([] {});
        test::spinFor(250ms);
        QStringList names;
        for (const auto& request : server.requests(u"/mp/collect"_s))
            names.append(
                QJsonDocument::fromJson(request.body).object()[u"events"_s][0][u"name"_s].toString());
        return names;
    }

    test::LocalHttpServer server;
    URLSession session;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Analytics> analytics;
    test::FakeWorkspace workspace;
    test::FakeAlertPresenter alerts;
};

const QString installedAt = u"/usr/share/applications/com.tonewright.companion.desktop"_s;

} // namespace

TEST_F(TonewrightAppTest, InstalledCompanionGetsTheFilesItAccepts) {
    const struct {
        const char* name;
        const TonewrightApp& app;
        QStringList files;
        QStringList handedOver; // empty: nothing happens at all
        const char* event;
    } cases[] = {
        {"lyrics: only the MP3 of a WAV and an MP3",
         TonewrightApp::verseFetcher(),
         {u"/m/a.wav"_s, u"/m/b.MP3"_s},
         {u"/m/b.MP3"_s},
         "app_lyrics"},
        {"lyrics: only WAV files",
         TonewrightApp::verseFetcher(),
         {u"/m/a.wav"_s, u"/m/c.wav"_s},
         {},
         nullptr},
        {"lyrics: order kept, case ignored",
         TonewrightApp::verseFetcher(),
         {u"/m/z.Opus"_s, u"/m/x.txt"_s, u"/m/a.aifc"_s, u"/m/b.m4a"_s},
         {u"/m/z.Opus"_s, u"/m/a.aifc"_s, u"/m/b.m4a"_s},
         "app_lyrics"},
        {"convert: every file",
         TonewrightApp::waveShifter(),
         {u"/m/a.wav"_s, u"/m/b.xyz"_s, u"/m/no extension"_s},
         {u"/m/a.wav"_s, u"/m/b.xyz"_s, u"/m/no extension"_s},
         "app_convert"},
        {"convert: nothing selected", TonewrightApp::waveShifter(), {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        workspace = test::FakeWorkspace();
        workspace.installed.insert(c.app.bundleID, installedAt);
        c.app.handOff(c.files, workspace, alerts, *analytics);
        if (c.handedOver.isEmpty()) {
            EXPECT_TRUE(workspace.lookedUp.isEmpty());
            EXPECT_TRUE(workspace.openedFiles.isEmpty());
            EXPECT_TRUE(events().isEmpty());
        } else {
            ASSERT_EQ(workspace.openedFiles.size(), 1);
            EXPECT_EQ(workspace.openedFiles[0].first, c.handedOver);
            EXPECT_EQ(workspace.openedFiles[0].second, installedAt);
            EXPECT_EQ(events(), QStringList{QString::fromUtf8(c.event)});
        }
        EXPECT_TRUE(alerts.alerts.isEmpty());
        EXPECT_TRUE(workspace.openedURLs.isEmpty());
    }
}

TEST_F(TonewrightAppTest, MissingCompanionOffersItsDownload) {
    const auto& l = Localizer::ui();
    const struct {
        const char* name;
        const TonewrightApp& app;
        QStringList files;
        int answer;
        const char* source; // nullptr: declined
    } cases[] = {
        {"cancel", TonewrightApp::waveShifter(), {u"/m/Song.FLAC"_s}, 1, nullptr},
        {"alert dismissed", TonewrightApp::waveShifter(), {u"/m/Song.FLAC"_s}, -1, nullptr},
        {"get it for Song.FLAC", TonewrightApp::waveShifter(), {u"/m/Song.FLAC"_s}, 0, "app_convert_flac"},
        {"the first accepted file names the source",
         TonewrightApp::verseFetcher(),
         {u"/m/x.wav"_s, u"/m/Song.Flac"_s, u"/m/y.mp3"_s},
         0,
         "app_lyrics_flac"},
        {"a file without extension", TonewrightApp::waveShifter(), {u"/m/Song"_s}, 0, "app_convert_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        workspace = test::FakeWorkspace();
        alerts = test::FakeAlertPresenter();
        alerts.answer = c.answer;
        c.app.handOff(c.files, workspace, alerts, *analytics);

        EXPECT_EQ(workspace.lookedUp, QStringList{c.app.bundleID});
        EXPECT_TRUE(workspace.openedFiles.isEmpty());
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(
            alerts.alerts[0].messageText,
            l.format("%@ is not installed", "Alert title; %@ is the name of a companion app", {c.app.name}));
        EXPECT_EQ(alerts.alerts[0].informativeText, c.app.pitch);
        EXPECT_EQ(alerts.alerts[0].buttons, (QStringList{l.text("Get It Free"), l.text("Cancel")}));

        if (!c.source) {
            EXPECT_EQ(workspace.fileManagerActivations, 1);
            EXPECT_TRUE(workspace.openedURLs.isEmpty());
            EXPECT_TRUE(events().isEmpty());
            continue;
        }
        EXPECT_EQ(workspace.fileManagerActivations, 0);
        ASSERT_EQ(workspace.openedURLs.size(), 1);
        const QUrl url = workspace.openedURLs[0];
        EXPECT_EQ(url, Links::url(c.app.productPage, QString::fromUtf8(c.source)));
        EXPECT_EQ(url.path(), c.app.productPage);
        EXPECT_EQ(QUrlQuery(url).queryItemValue(u"tw_source"_s), QString::fromUtf8(c.source));
        EXPECT_EQ(events(), QStringList{u"app_get_"_s + c.app.action});
    }
}

TEST_F(TonewrightAppTest, PlainHandOffUsesTheInstalledDesktopServices) {
    setHandOffServices(nullptr, nullptr);
    TonewrightApp::waveShifter().handOff({u"/m/a.wav"_s}); // must not reach any real desktop
    setHandOffServices(&workspace, &alerts);
    workspace.installed.insert(TonewrightApp::waveShifter().bundleID, installedAt);
    if (!Analytics::Configuration::build().canSend()) {
        TonewrightApp::waveShifter().handOff({u"/m/a.wav"_s});
        ASSERT_EQ(workspace.openedFiles.size(), 1);
    }
    setHandOffServices(nullptr, nullptr);
}
