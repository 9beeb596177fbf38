#pragma once

#include "updates/UpdateInfo.h"

#include <QObject>
#include <QUrl>

#include <optional>

namespace auralens {

class AlertPresenter;
class URLSession;
class UpdateWindowOpener;
class UserDefaults;

// Finds out whether a newer version is published: once a day at launch when the user allows it,
// and whenever the user asks. Lives on the main thread.
class Updater : public QObject {
    Q_OBJECT

public:
    // Created on first use on the main thread, never released.
    static Updater& shared();

    explicit Updater(UserDefaults& defaults, URLSession& session, QObject* parent = nullptr);

    static constexpr qint64 checkInterval = 86400; // seconds

    // "checkForUpdates"; absent or not a Boolean counts as on.
    bool checksAutomatically() const;
    // Writes the Boolean under "checkForUpdates" (the settings window's switch).
    void setChecksAutomatically(bool value);
    // "updateFeedURL" when it holds a well-formed absolute URL, else the built-in location.
    QUrl feedURL() const;
    // https://<feed host>/files/Auralens.xml; an empty URL when the build names no feed host, so that
    // such a build never asks anyone.
    static QUrl builtInFeedURL();

    // At launch: a quiet check when automatic checks are on and the last usable check is more than
    // a day old.
    void checkInBackgroundIfDue();
    // One check; a user-initiated one always answers with the update window or an alert.
    void check(bool userInitiated);
    // Acts on the outcome of a check (nothing = no usable feed).
    void handle(const std::optional<UpdateInfo>& info, bool userInitiated);

    // The shell installs these at launch; without them offers and alerts go nowhere. Not owned.
    void setAlertPresenter(AlertPresenter* alerts) { alerts_ = alerts; }
    void setUpdateWindowOpener(UpdateWindowOpener* window) { window_ = window; }

    // The version compared with the feed's min/max bounds (the system's own by default).
    void setSystemVersion(const QString& version) { systemVersion_ = version; }

Q_SIGNALS:
    // A check has been handled (after its alert or window, if any).
    void checkHandled(bool userInitiated);

private:
    void showAlert(const QString& message, const QString& informative);

    UserDefaults& defaults_;
    URLSession& session_;
    AlertPresenter* alerts_ = nullptr;
    UpdateWindowOpener* window_ = nullptr;
    QString systemVersion_;
};

} // namespace auralens
