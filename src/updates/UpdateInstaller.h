#pragma once

#include "platform/Archive.h"
#include "updates/AppMover.h"
#include "updates/UpdateInfo.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace auralens {

class CodeSignature;
class PrivilegedShell;

// Downloads the offered update, unpacks it in a private working folder, proves that it is our signed
// bundle and newer than the running one, replaces the installed bundle and relaunches. One instance
// per update window; lives on the main thread.
class UpdateInstaller : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { idle, downloading, installing, failed };
        Kind kind = Kind::idle;
        qint64 received = 0; // downloading: bytes so far
        qint64 total = 0;    // downloading: bytes expected, 0 when unknown
        QString message;     // failed: why

        static State idle() { return {}; }
        static State downloading(qint64 received, qint64 total) {
            return {Kind::downloading, received, total, {}};
        }
        static State installing() { return {Kind::installing, 0, 0, {}}; }
        static State failed(QString message) { return {Kind::failed, 0, 0, std::move(message)}; }
        friend bool operator==(const State&, const State&) = default;
    };

    // Everything the installer takes from the running process and the system; standard() gives
    // the real ones, tests their own.
    struct Environment : AppMover::ProcessControl {
        QString installedBundle; // AppMover::originalBundleURL()
        QString identifier;      // the running bundle's identifier
        QString runningVersion;  // Links::version()
        std::shared_ptr<const Archive> archive;
        QString temporaryDirectory;
        Archive::Limits limits;
        qint64 maximumDownloadBytes = qint64(1) << 30;

        static Environment standard();
    };

    UpdateInstaller(UpdateInfo info, Environment environment, QObject* parent = nullptr);
    ~UpdateInstaller() override;

    const UpdateInfo& info() const { return info_; }
    const State& state() const { return state_; }
    const QString& runningVersion() const { return environment_.runningVersion; }
    // The working folder of the attempt in progress, empty when there is none.
    const QString& folder() const { return folder_; }

    // Begins download and installation; does nothing without a download URL or while a download runs.
    void start();
    // Stops everything, removes the working folder, back to idle.
    void cancel();

    // Whether the bundle at `bundle` is signed under the update public key for `identifier`.
    static bool isSignedByUs(const QString& bundle, const QString& identifier,
                             const Environment& environment);

    // The text the system gives an HTTP status ("not found" for 404).
    static QString httpStatusText(int status);

Q_SIGNALS:
    void stateChanged(const auralens::UpdateInstaller::State& state);

private:
    void setState(State state);
    void fail(const QString& message);
    void removeFolder();
    void readyRead();
    void downloadFinished(QNetworkReply* reply);
    // On a background thread: unpack, find, verify, replace. The failure text, or nothing on success.
    static std::optional<QString> install(const QString& image, const QString& folder,
                                          const Environment& environment);
    void relaunch();

    UpdateInfo info_;
    Environment environment_;
    State state_;
    QString folder_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> image_;
    qint64 written_ = 0;
    // Bumped by cancel and fail, so that a background installation that outlives them is ignored.
    quint64 attempt_ = 0;
};

} // namespace auralens

Q_DECLARE_METATYPE(auralens::UpdateInstaller::State)
