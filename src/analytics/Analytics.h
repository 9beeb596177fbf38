#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "support/DispatchQueue.h"

namespace auralens {

class URLSession;
class UserDefaults;

// Anonymous usage statistics: a handful of events sent to a Measurement Protocol collection endpoint,
// unless the user switched reporting off. Events wait until this run's public address has been looked
// up once (or the lookup gave up), then go out in order. All state after creation lives on the serial
// queue "Auralens.analytics".
class Analytics {
public:
    struct Configuration {
        QString measurementID;
        QString apiSecret;
        QUrl collectEndpoint;        // https://<host>/mp/collect
        QList<QUrl> addressServices; // asked in order
        std::chrono::milliseconds lookupTimeout{60000};
        // How this system describes itself: the User-Agent platform and "os" value, and the
        // operating system's name and version for the device record.
        QString platform;
        QString systemName;
        QString systemVersion;
        // The local calendar day, for the daily panel event.
        std::function<QDate()> today = [] { return QDate::currentDate(); };

        // The values compiled into this build (all empty by default) and this system's description.
        static Configuration build();
        // Nothing is ever sent without an identifier, a secret and a collection endpoint.
        bool canSend() const;
    };

    // Created on first use, never released.
    static Analytics& shared();

    Analytics(UserDefaults& defaults, URLSession& session, Configuration configuration);
    // Events still waiting are dropped.
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // "sendStatistics"; absent or not a Boolean counts as on.
    bool isEnabled() const;
    // Writes the Boolean under "sendStatistics" (the settings window's switch). Once off, events
    // still waiting for the address lookup are dropped too.
    void setEnabled(bool value);
    const QString& clientID() const { return clientID_; }
    bool isFirstRun() const { return isFirstRun_; }
    const QString& sessionID() const { return sessionID_; }

    // At the end of launching: first run, update and start events; records the running version.
    void trackLaunch();
    // Each time the panel opens for a selection: one event per local calendar day.
    void trackPanelOpen();
    // One event; parameters must be JSON values. Safe from any thread.
    void track(const QString& name, const QVariantMap& parameters = {});

    // (a × 100 + b) × 100 + c from the first three numbers of a version: 2.1.3 gives 20103.
    static qint64 versionCode(const QString& version);

    DispatchQueue& queue() { return queue_; }

private:
    struct Event {
        QString name;
        QVariantMap parameters;
    };
    struct Lifeline;

    void lookUpAddress();
    void askAddressService(qsizetype index);
    void resolve(const std::optional<QString>& address);
    void send(const Event& event);

    UserDefaults& defaults_;
    URLSession& session_;
    const Configuration configuration_;
    QString sessionID_;
    QString clientID_;
    bool isFirstRun_ = false;
    std::shared_ptr<Lifeline> lifeline_;
    std::atomic<bool> closing_{false};

    // Touched on queue_ only.
    std::optional<QString> ipOverride_;
    bool ipResolved_ = false;
    bool ipRequested_ = false;
    QList<Event> pending_;

    // Last, so that it is destroyed first: its remaining work runs while everything else still exists.
    DispatchQueue queue_{QStringLiteral("Auralens.analytics")};
};

} // namespace auralens
