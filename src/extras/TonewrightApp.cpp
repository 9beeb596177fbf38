#include "TonewrightApp.h"

#include "analytics/Analytics.h"
#include "platform/AlertPresenter.h"
#include "platform/Workspace.h"
#include "support/Links.h"
#include "support/Localizer.h"

#include <QFileInfo>

#include <atomic>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

std::atomic<Workspace*> installedWorkspace{nullptr};
std::atomic<AlertPresenter*> installedAlerts{nullptr};

QString lowerExtension(const QString& file) {
    return QFileInfo(file).suffix().toLower();
}

} // namespace

void setHandOffServices(Workspace* workspace, AlertPresenter* alerts) {
    installedWorkspace = workspace;
    installedAlerts = alerts;
}

const TonewrightApp& TonewrightApp::waveShifter() {
    static const TonewrightApp app{
        u"Tonewright Wave Shifter"_s,
        u"com.tonewright.Wave Shifter"_s,
        u"/wave-shifter/"_s,
        u"convert"_s,
        Localizer::ui().text(
            L10N("It's a free converter for MP3, FLAC, WMA, APE, Opus and 20+ other formats.")),
        std::nullopt,
    };
    return app;
}

const TonewrightApp& TonewrightApp::verseFetcher() {
    static const TonewrightApp app{
        u"Tonewright Verse Fetcher"_s,
        u"com.tonewright.Verse Fetcher"_s,
        u"/verse-fetcher/"_s,
        u"lyrics"_s,
        Localizer::ui().text(L10N("It's a free app that finds and adds missing lyrics to your music.")),
        QSet<QString>{u"mp3"_s, u"m4a"_s, u"m4p"_s, u"aac"_s, u"alac"_s, u"flac"_s, u"ape"_s, u"wma"_s,
                      u"ogg"_s, u"opus"_s, u"aif"_s, u"aiff"_s, u"aifc"_s},
    };
    return app;
}

QStringList TonewrightApp::acceptedFiles(const QStringList& files) const {
    if (!extensions) return files;
    QStringList accepted;
    for (const auto& file : files)
        if (extensions->contains(lowerExtension(file))) accepted.append(file);
    return accepted;
}

void TonewrightApp::handOff(const QStringList& files) const {
    Workspace* workspace = installedWorkspace;
    AlertPresenter* alerts = installedAlerts;
    // Without the desktop services there is nobody to hand the files to.
    if (!workspace || !alerts) return;
    handOff(files, *workspace, *alerts, Analytics::shared());
}

void TonewrightApp::handOff(const QStringList& files, Workspace& workspace, AlertPresenter& alerts,
                            Analytics& analytics) const {
    const QStringList accepted = acceptedFiles(files);
    if (accepted.isEmpty()) return;
    const auto application = workspace.applicationLocation(bundleID);
    if (!application) {
        offerDownload(accepted.first(), workspace, alerts, analytics);
        return;
    }
    workspace.open(accepted, *application);
    analytics.track(u"app_"_s + action);
}

void TonewrightApp::offerDownload(const QString& file, Workspace& workspace, AlertPresenter& alerts,
                                  Analytics& analytics) const {
    const auto& localizer = Localizer::ui();
    const int answer = alerts.run(Alert{
        localizer.format(L10N("%@ is not installed", "Alert title; %@ is the name of a companion app"),
                         {name}),
        pitch,
        {localizer.text(L10N("Get It Free")), localizer.text(L10N("Cancel"))},
    });
    if (answer != 0) {
        workspace.activateFileManager();
        return;
    }
    const QString source = u"app_"_s + action + u'_' + lowerExtension(file);
    workspace.open(Links::url(productPage, source));
    analytics.track(u"app_get_"_s + action);
}

} // namespace auralens
