#include "Analytics.h"

#include "platform/SystemInfo.h"
#include "platform/URLSession.h"
#include "support/Links.h"
#include "support/UserDefaults.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <array>
#include <mutex>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString clientIDKey = u"analyticsClientID"_s;
const QString lastVersionKey = u"analyticsLastVersion"_s;
const QString lastPanelDayKey = u"analyticsLastPanelDay"_s;
const QString sendStatisticsKey = u"sendStatistics"_s;

constexpr int requestTimeoutMs = 30000;
// An address is at most 45 characters; the collection endpoint answers with an empty body.
constexpr qint64 maximumAddressBytes = 1024;
constexpr qint64 maximumCollectBytes = 64 * 1024;

// The identifier and secret come from the build settings. They are folded with a key stream at
// compile time, so their text never appears as such in the binary, and unfolded when needed.
constexpr unsigned char keyByte(std::size_t i) {
    return static_cast<unsigned char>((i * 151u + 0x5Bu) ^ (i >> 3));
}

template <std::size_t N> struct Folded { std::array<unsigned char, N - 1> bytes{}; };

template <std::size_t N> consteval Folded<N> fold(const char (&text)[N]) {
    Folded<N> folded;
    for (std::size_t i = 0; i + 1 < N; ++i)
        folded.bytes[i] = static_cast<unsigned char>(text[i]) ^ keyByte(i);
    return folded;
}

template <std::size_t N> QString unfold(const Folded<N>& folded) {
    QByteArray text(qsizetype(N - 1), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < N; ++i)
        text[qsizetype(i)] = char(folded.bytes[i] ^ keyByte(i));
    return QString::fromUtf8(text);
}

constexpr auto measurementIDBytes = fold(AURALENS_ANALYTICS_MEASUREMENT_ID);
constexpr auto apiSecretBytes = fold(AURALENS_ANALYTICS_API_SECRET);

// An address service's answer counts when it is a bare IPv4 or IPv6 address.
std::optional<QString> acceptedAddress(const URLSession::Response& response) {
    if (!response.isHTTP || response.statusCode != 200 || response.error != QNetworkReply::NoError)
        return std::nullopt;
    const QString text = QString::fromUtf8(response.data).trimmed();
    if (text.isEmpty() || text.size() >= 46) return std::nullopt;
    for (const QChar c : text) {
        const bool allowed = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                             (c >= u'A' && c <= u'F') || c == u'.' || c == u':';
        if (!allowed) return std::nullopt;
    }
    return text;
}

QUrl settingURL(const char* text) {
    return QUrl(QString::fromUtf8(text), QUrl::StrictMode);
}

} // namespace

// Completions of network requests arrive on the session's thread; they reach this object only
// while it exists.
struct Analytics::Lifeline {
    std::mutex mutex;
    Analytics* target = nullptr;

    void post(std::function<void(Analytics&)> work) {
        std::lock_guard lock(mutex);
        if (!target) return;
        Analytics* analytics = target;
        analytics->queue_.async([analytics, work = std::move(work)] {
            if (!analytics->closing_) work(*analytics);
        });
    }
};

Analytics::Configuration Analytics::Configuration::build() {
    Configuration configuration;
    configuration.measurementID = unfold(measurementIDBytes);
    configuration.apiSecret = unfold(apiSecretBytes);
    const QString host = QStringLiteral(AURALENS_ANALYTICS_HOST);
    if (!host.isEmpty()) {
        QUrl endpoint;
        endpoint.setScheme(u"https"_s);
        endpoint.setHost(host);
        endpoint.setPath(u"/mp/collect"_s);
        configuration.collectEndpoint = endpoint;
    }
    configuration.addressServices = {settingURL(AURALENS_ADDRESS_SERVICE_1),
                                     settingURL(AURALENS_ADDRESS_SERVICE_2)};
    configuration.platform = SystemInfo::userAgentPlatform();
    configuration.systemName = SystemInfo::releaseName();
    configuration.systemVersion = SystemInfo::releaseVersion();
    return configuration;
}

bool Analytics::Configuration::canSend() const {
    return !measurementID.isEmpty() && !apiSecret.isEmpty() && collectEndpoint.isValid() &&
           !collectEndpoint.isRelative();
}

Analytics& Analytics::shared() {
    static Analytics* analytics =
        new Analytics(UserDefaults::standard(), URLSession::shared(), Configuration::build());
    return *analytics;
}

Analytics::Analytics(UserDefaults& defaults, URLSession& session, Configuration configuration)
    : defaults_(defaults), session_(session), configuration_(std::move(configuration)),
      sessionID_(QString::number(QDateTime::currentSecsSinceEpoch())),
      lifeline_(std::make_shared<Lifeline>()) {
    lifeline_->target = this;
    if (const auto stored = defaults_.string(clientIDKey)) {
        clientID_ = *stored;
        isFirstRun_ = false;
    } else {
        clientID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        defaults_.set(clientIDKey, clientID_);
        isFirstRun_ = true;
    }
}

Analytics::~Analytics() {
    {
        std::lock_guard lock(lifeline_->mutex);
        lifeline_->target = nullptr;
    }
    closing_ = true;
}

bool Analytics::isEnabled() const {
    return defaults_.boolean(sendStatisticsKey).value_or(true);
}

void Analytics::setEnabled(bool value) {
    defaults_.set(sendStatisticsKey, value);
}

qint64 Analytics::versionCode(const QString& version) {
    std::array<qint64, 3> numbers{0, 0, 0};
    const auto pieces = QStringView(version).split(u'.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pieces.size() && i < 3; ++i) {
        const auto piece = pieces[i];
        const bool digitsOnly =
            std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool ok = false;
        const qint64 value = digitsOnly ? piece.toLongLong(&ok) : 0;
        numbers[size_t(i)] = ok ? value : 0;
    }
    // A version too large for the code gives 0 rather than a wrapped number.
    qint64 code = 0;
    if (__builtin_mul_overflow(numbers[0], qint64(100), &code) ||
        __builtin_add_overflow(code, numbers[1], &code) || __builtin_mul_overflow(code, qint64(100), &code) ||
        __builtin_add_overflow(code, numbers[2], &code))
        return 0;
    return code;
}

void Analytics::trackLaunch() {
    if (isFirstRun_) track(u"app_first_run"_s);
    const QString running = Links::version();
    const auto last = defaults_.string(lastVersionKey);
    if (last && *last != running) track(u"app_updated"_s, {{u"from_version"_s, *last}});
    defaults_.set(lastVersionKey, running);
    track(u"app_start"_s);
}

void Analytics::trackPanelOpen() {
    const QDate today = configuration_.today();
    const QString day = u"%1-%2-%3"_s.arg(today.year()).arg(today.month()).arg(today.day());
    if (defaults_.string(lastPanelDayKey) == day) return;
    defaults_.set(lastPanelDayKey, day);
    track(u"app_panel"_s);
}

void Analytics::track(const QString& name, const QVariantMap& parameters) {
    if (!isEnabled() || !configuration_.canSend()) return;
    queue_.async([this, event = Event{name, parameters}] {
        if (closing_) return;
        if (ipResolved_) {
            send(event);
            return;
        }
        pending_.append(event);
        lookUpAddress();
    });
}

void Analytics::lookUpAddress() {
    if (ipRequested_) return;
    ipRequested_ = true;
    queue_.asyncAfter(configuration_.lookupTimeout, [this] {
        if (!closing_ && !ipResolved_) resolve(std::nullopt);
    });
    askAddressService(0);
}

void Analytics::askAddressService(qsizetype index) {
    if (ipResolved_) return; // the time-out came first: nothing left to learn
    if (index >= configuration_.addressServices.size()) {
        resolve(std::nullopt);
        return;
    }
    const QUrl url = configuration_.addressServices[index];
    if (url.isEmpty() || !url.isValid() || url.isRelative()) {
        resolve(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    std::weak_ptr<Lifeline> lifeline = lifeline_;
    session_.get(
        request,
        [lifeline, index](const URLSession::Response& response) {
            const auto address = acceptedAddress(response);
            if (auto strong = lifeline.lock())
                strong->post([address, index](Analytics& analytics) {
                    if (address)
                        analytics.resolve(address);
                    else
                        analytics.askAddressService(index + 1);
                });
        },
        maximumAddressBytes);
}

void Analytics::resolve(const std::optional<QString>& address) {
    if (ipResolved_) return;
    ipOverride_ = address;
    ipResolved_ = true;
    const QList<Event> events = std::exchange(pending_, {});
    for (const auto& event : events)
        send(event);
}

void Analytics::send(const Event& event) {
    // The switch is read again here: an event may have waited up to a minute for the address, and the
    // user may have turned reporting off meanwhile. What is still waiting then goes too.
    if (!isEnabled()) {
        pending_.clear();
        return;
    }
    const QString running = Links::version();
    QJsonObject parameters{
        {u"session_id"_s, sessionID_},
        {u"engagement_time_msec"_s, 100},
        {u"app_version"_s, running},
        {u"app_version_code"_s, versionCode(running)},
        {u"app_build"_s, Links::buildNumber()},
        {u"os"_s, configuration_.platform},
    };
    for (auto it = event.parameters.begin(); it != event.parameters.end(); ++it)
        parameters.insert(it.key(), QJsonValue::fromVariant(it.value()));

    QJsonObject body{
        {u"client_id"_s, clientID_},
        {u"device"_s, QJsonObject{{u"category"_s, u"desktop"_s},
                                  {u"operating_system"_s, configuration_.systemName},
                                  {u"operating_system_version"_s, configuration_.systemVersion}}},
        {u"events"_s, QJsonArray{QJsonObject{{u"name"_s, event.name}, {u"params"_s, parameters}}}},
    };
    if (ipOverride_) body.insert(u"ip_override"_s, *ipOverride_);

    QUrl url = configuration_.collectEndpoint;
    QUrlQuery query;
    query.addQueryItem(u"measurement_id"_s, configuration_.measurementID);
    query.addQueryItem(u"api_secret"_s, configuration_.apiSecret);
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(u"Mozilla/5.0 ("_s + configuration_.platform +
                              u") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"_s));
    // Nothing is retried and nothing is reported: a lost event stays lost.
    session_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact), nullptr, maximumCollectBytes);
}

} // namespace auralens
