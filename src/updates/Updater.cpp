#include "Updater.h"

#include "platform/AlertPresenter.h"
#include "platform/SystemInfo.h"
#include "platform/URLSession.h"
#include "support/DispatchQueue.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "support/UserDefaults.h"
#include "updates/UpdateWindowOpener.h"
#include "updates/Version.h"

#include <QPointer>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString checkForUpdatesKey = u"checkForUpdates"_s;
const QString lastUpdateCheckKey = u"lastUpdateCheck"_s;
const QString skippedVersionKey = u"skippedVersion"_s;
const QString updateFeedURLKey = u"updateFeedURL"_s;

constexpr int requestTimeoutMs = 20000;
// A feed lists a few releases with their notes; an answer larger than this is not a feed.
constexpr qint64 maximumFeedBytes = 1024 * 1024;

// Only a complete answer counts: an HTTP status of 200–299 with a body that arrived whole (a transfer
// cut short would be parsed as a shorter feed and could hide the newest release's download).
bool isUsable(const URLSession::Response& response) {
    if (response.data.isEmpty() || response.error != QNetworkReply::NoError) return false;
    return !response.isHTTP || (response.statusCode >= 200 && response.statusCode <= 299);
}

} // namespace

Updater& Updater::shared() {
    static Updater* updater = new Updater(UserDefaults::standard(), URLSession::shared());
    return *updater;
}

Updater::Updater(UserDefaults& defaults, URLSession& session, QObject* parent)
    : QObject(parent), defaults_(defaults), session_(session), systemVersion_(SystemInfo::version()) {}

bool Updater::checksAutomatically() const {
    return defaults_.boolean(checkForUpdatesKey).value_or(true);
}

void Updater::setChecksAutomatically(bool value) {
    defaults_.set(checkForUpdatesKey, value);
}

QUrl Updater::builtInFeedURL() {
    const QString host = QStringLiteral(AURALENS_UPDATE_FEED_HOST);
    if (host.isEmpty()) return {};
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(host);
    url.setPath(u"/files/Auralens.xml"_s);
    return url;
}

QUrl Updater::feedURL() const {
    if (const auto text = defaults_.string(updateFeedURLKey)) {
        const QUrl url(*text, QUrl::StrictMode);
        if (!text->isEmpty() && url.isValid() && !url.isRelative()) return url;
    }
    return builtInFeedURL();
}

void Updater::checkInBackgroundIfDue() {
    if (!checksAutomatically()) return;
    const QDateTime last = defaults_.date(lastUpdateCheckKey).value_or(QDateTime());
    // A missing date is the distant past; a date in the future postpones the check.
    if (!last.isValid() || last.secsTo(QDateTime::currentDateTimeUtc()) > checkInterval) check(false);
}

void Updater::check(bool userInitiated) {
    const QPointer<Updater> self(this);
    const QUrl url = feedURL();
    if (url.isEmpty() || !url.isValid()) {
        // No feed to ask: the same outcome as a failed request, and just as asynchronous.
        DispatchQueue::main().async([self, userInitiated] {
            if (self) self->handle(std::nullopt, userInitiated);
        });
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(requestTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString(u"Auralens/"_s + Links::version()));

    const QString systemVersion = systemVersion_;
    session_.get(
        request,
        [self, userInitiated, systemVersion](const URLSession::Response& response) {
            // Parsed here, off the main thread.
            std::optional<UpdateInfo> info;
            if (isUsable(response))
                info = UpdateInfo::parse(response.data, systemVersion, UpdateInfo::downloadElement());
            DispatchQueue::main().async([self, info, userInitiated] {
                if (self) self->handle(info, userInitiated);
            });
        },
        maximumFeedBytes);
}

void Updater::handle(const std::optional<UpdateInfo>& info, bool userInitiated) {
    const auto& localizer = Localizer::ui();
    if (!info) {
        // lastUpdateCheck stays as it was, so the next launch tries again.
        if (userInitiated)
            showAlert(localizer.text(L10N("Couldn't check for updates")),
                      localizer.text(L10N("Please try again later.")));
        Q_EMIT checkHandled(userInitiated);
        return;
    }

    defaults_.set(lastUpdateCheckKey, QDateTime::currentDateTimeUtc());

    const QString running = Links::version();
    const QString latest = info->releases.first().version;
    if (Version(running) < Version(latest) && info->downloadURL) {
        if (!userInitiated && defaults_.string(skippedVersionKey) == latest) {
            Q_EMIT checkHandled(userInitiated);
            return;
        }
        if (window_) {
            const QPointer<Updater> self(this);
            window_->show(*info, [self, latest] {
                if (self) self->defaults_.set(skippedVersionKey, latest);
            });
        }
        Q_EMIT checkHandled(userInitiated);
        return;
    }

    if (userInitiated)
        showAlert(localizer.text(L10N("You're up to date")),
                  localizer.format(L10N("Auralens %@ is the latest version."), {running}));
    Q_EMIT checkHandled(userInitiated);
}

void Updater::showAlert(const QString& message, const QString& informative) {
    if (!alerts_) return;
    alerts_->run(Alert{message, informative, {Localizer::ui().text(L10N("OK"))}});
}

} // namespace auralens
