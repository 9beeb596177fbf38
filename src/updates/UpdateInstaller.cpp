#include "UpdateInstaller.h"

#include "platform/BundleSwap.h"
#include "platform/CodeSignature.h"
#include "platform/PrivilegedShell.h"
#include "support/DispatchQueue.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "updates/AppMover.h"
#include "updates/BundleManifest.h"
#include "updates/Version.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <algorithm>
#include <filesystem>

namespace auralens {

using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

namespace {

const QString defaultIdentifier = u"com.tonewright.Auralens"_s;
const QString imageName = u"Auralens.tar.xz"_s;

fs::path fsPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}
QString errorText(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message().c_str());
}

// Downloads go over TLS; plain http only to this machine (the tests' local server).
bool isAcceptableDownload(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == u"https") return true;
    if (url.scheme() != u"http") return false;
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

QString text(const char* key) {
    return Localizer::ui().text(key);
}

// The first folder directly inside `mount` that is a bundle with the expected identifier.
std::optional<QString> newApp(const QString& mount, const QString& identifier) {
    QDir dir(mount);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (AppMover::bundleInfo(entry.absoluteFilePath()).value(u"CFBundleIdentifier"_s).toString() ==
            identifier)
            return entry.absoluteFilePath();
    return std::nullopt;
}

// A copy that keeps symbolic links as links and the permissions of every item.
bool copyBundle(const QString& from, const QString& to) {
    std::error_code error;
    fs::copy(fsPath(from), fsPath(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return !error;
}

void removeQuietly(const QString& path) {
    std::error_code error;
    fs::remove_all(fsPath(path), error);
}

// The new bundle takes the old one's place in one step (the old one goes to the Trash); on any failure
// the old one is where it was.
std::optional<QString> replace(const QString& old, const QString& fresh,
                               const UpdateInstaller::Environment& env) {
    const QFileInfo oldInfo(old);
    const QString parent = oldInfo.absolutePath();
    const bool exists = oldInfo.exists() || oldInfo.isSymLink();
    if (!env.isWritable(parent) || (exists && !env.isWritable(old)))
        return AppMover::installWithAdministratorRights(fresh, old, true, env);
    if (!env.swap) return text(L10N("Unknown error."));

    const QString staging = parent + u"/."_s + oldInfo.fileName() + u"-update"_s;
    removeQuietly(staging);
    if (!copyBundle(fresh, staging)) {
        removeQuietly(staging);
        return Localizer::ui().format(L10N("Auralens couldn't be copied to \"%@\"."), {parent});
    }
    if (const auto error = env.swap->replace(staging, old)) {
        removeQuietly(staging);
        return error;
    }
    return std::nullopt;
}

} // namespace

UpdateInstaller::Environment UpdateInstaller::Environment::standard() {
    Environment env;
    static_cast<AppMover::ProcessControl&>(env) = AppMover::ProcessControl::standard();
    env.installedBundle = AppMover::originalBundleURL();
    const QString identifier =
        env.installedBundle.isEmpty()
            ? QString()
            : AppMover::bundleInfo(env.installedBundle).value(u"CFBundleIdentifier"_s).toString();
    env.identifier = identifier.isEmpty() ? defaultIdentifier : identifier;
    env.runningVersion = Links::version();
    env.archive = Archive::current();
    env.temporaryDirectory = QDir::tempPath();
    return env;
}

UpdateInstaller::UpdateInstaller(UpdateInfo info, Environment environment, QObject* parent)
    : QObject(parent), info_(std::move(info)), environment_(std::move(environment)) {
    qRegisterMetaType<State>();
}

UpdateInstaller::~UpdateInstaller() {
    // Quietly: nobody should hear from an installer that is going away.
    blockSignals(true);
    cancel();
}

bool UpdateInstaller::isSignedByUs(const QString& bundle, const QString& identifier, const Environment& env) {
    if (env.updatePublicKey.isEmpty() || !env.signature) return false;
    return BundleManifest::isSigned(bundle, identifier, env.updatePublicKey, *env.signature);
}

QString UpdateInstaller::httpStatusText(int status) {
    switch (status) {
    case 400:
        return text(L10N("bad request"));
    case 401:
        return text(L10N("unauthorized"));
    case 403:
        return text(L10N("forbidden"));
    case 404:
        return text(L10N("not found"));
    case 410:
        return text(L10N("no longer exists"));
    case 500:
        return text(L10N("internal server error"));
    case 502:
        return text(L10N("bad gateway"));
    case 503:
        return text(L10N("service unavailable"));
    case 504:
        return text(L10N("gateway timed out"));
    default:
        break;
    }
    if (status >= 300 && status < 400) return text(L10N("redirected"));
    if (status >= 400 && status < 500) return text(L10N("client error"));
    if (status >= 500 && status < 600) return text(L10N("server error"));
    return text(L10N("unknown response"));
}

void UpdateInstaller::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    Q_EMIT stateChanged(state_);
}

void UpdateInstaller::start() {
    if (!info_.downloadURL || reply_) return;
    const QUrl url = *info_.downloadURL;
    ++attempt_;
    if (!isAcceptableDownload(url)) {
        fail(text(L10N("The update's download address isn't secure, so it wasn't downloaded.")));
        return;
    }

    // Private to this user: other users must not swap the download or the unpacked bundle.
    const QString folder =
        QDir(environment_.temporaryDirectory)
            .filePath(u"Auralens-update-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    std::error_code error;
    if (!fs::create_directories(fsPath(environment_.temporaryDirectory), error) && error) {
        fail(errorText(error));
        return;
    }
    if (!fs::create_directory(fsPath(folder), error)) {
        fail(error ? errorText(error) : text(L10N("Unknown error.")));
        return;
    }
    folder_ = folder;
    fs::permissions(fsPath(folder), fs::perms::owner_all, error);
    image_ = std::make_unique<QFile>(QDir(folder).filePath(imageName));
    if (error || !image_->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(error ? errorText(error) : image_->errorString());
        return;
    }
    written_ = 0;
    setState(State::downloading(0, 0));

    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(u"Auralens/"_s + environment_.runningVersion));
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        // A redirect must obey the same rule as the address it came from.
        if (isAcceptableDownload(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == reply_) readyRead();
    });
    // Only to stop early when the announced size is too large: Qt throttles this signal, so the
    // progress shown comes from the bytes actually stored (readyRead).
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64, qint64 total) {
        if (reply == reply_ && total > environment_.maximumDownloadBytes)
            fail(text(L10N("The update is larger than expected, so it wasn't installed.")));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { downloadFinished(reply); });
}

void UpdateInstaller::readyRead() {
    const QByteArray data = reply_->readAll();
    written_ += data.size();
    if (written_ > environment_.maximumDownloadBytes) {
        fail(text(L10N("The update is larger than expected, so it wasn't installed.")));
        return;
    }
    if (image_->write(data) != data.size()) {
        fail(image_->errorString());
        return;
    }
    const qint64 total = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    setState(State::downloading(written_, total < 1 ? 0 : total));
}

void UpdateInstaller::downloadFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_) return;
    if (reply->bytesAvailable() > 0) readyRead();
    if (reply != reply_) return; // readyRead failed
    reply_ = nullptr;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        fail(httpStatusText(status.toInt()));
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Aborted for a redirect we refused; a cancel has already cleaned up.
        if (!folder_.isEmpty())
            fail(text(L10N("The update's download address isn't secure, so it wasn't downloaded.")));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != written_) {
        fail(text(L10N("The download ended before it was complete.")));
        return;
    }
    if (!image_->flush()) {
        fail(image_->errorString());
        return;
    }
    image_->close();
    image_.reset();
    setState(State::installing());

    const QPointer<UpdateInstaller> self(this);
    const quint64 attempt = attempt_;
    const QString folder = folder_;
    const Environment env = environment_;
    DispatchQueue::global().async([self, attempt, folder, env] {
        const auto failure = install(QDir(folder).filePath(imageName), folder, env);
        DispatchQueue::main().async([self, attempt, folder, failure] {
            if (!self || self->attempt_ != attempt) {
                // Cancelled meanwhile: the folder is this task's to remove.
                removeQuietly(folder);
                return;
            }
            if (failure)
                self->fail(*failure);
            else
                self->relaunch();
        });
    });
}

std::optional<QString> UpdateInstaller::install(const QString& image, const QString& folder,
                                                const Environment& env) {
    const QString mount = QDir(folder).filePath(u"mount"_s);
    std::error_code error;
    if (!fs::create_directory(fsPath(mount), error))
        return error ? errorText(error) : text(L10N("Unknown error."));

    const auto result = [&]() -> std::optional<QString> {
        if (!env.archive || env.archive->extract(image, mount, env.limits))
            return text(L10N("The downloaded archive can't be opened."));
        const auto fresh = newApp(mount, env.identifier);
        if (!fresh) return text(L10N("The downloaded archive doesn't contain Auralens."));
        if (!isSignedByUs(*fresh, env.identifier, env))
            return text(L10N(
                "The downloaded copy of Auralens isn't signed by its developer, so it wasn't installed."));
        const QJsonValue version = AppMover::bundleInfo(*fresh).value(u"CFBundleShortVersionString"_s);
        if (!(Version(env.runningVersion) < Version(version.isString() ? version.toString() : QString())))
            return text(L10N("The downloaded copy of Auralens isn't newer than this one."));
        if (env.installedBundle.isEmpty())
            return text(L10N(
                "This copy of Auralens doesn't run from an installed bundle, so it can't replace itself."));
        return replace(env.installedBundle, *fresh, env);
    }();
    // The unpacked image goes whatever happened ("detaching" it).
    removeQuietly(mount);
    return result;
}

void UpdateInstaller::relaunch() {
    const QString folder = folder_;
    const QString bundle = environment_.installedBundle;
    removeFolder();
    // The new copy starts once this process has gone, so two copies never run at once.
    environment_.startDetached(u"/bin/sh"_s,
                               {u"-c"_s, AppMover::relaunchLine(environment_.processId, bundle, folder)});
    environment_.terminate();
}

void UpdateInstaller::fail(const QString& message) {
    // Also on the standard error: the window shows it, a bug report quotes it.
    qWarning().noquote() << "auralens: couldn't install the update:" << message;
    ++attempt_;
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->abort();
    }
    image_.reset();
    removeFolder();
    setState(State::failed(message));
}

void UpdateInstaller::cancel() {
    const bool installing = state_.kind == State::Kind::installing;
    ++attempt_;
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->abort();
    }
    image_.reset();
    // A running installation removes its folder itself when it ends.
    if (installing)
        folder_.clear();
    else
        removeFolder();
    setState(State::idle());
}

void UpdateInstaller::removeFolder() {
    if (folder_.isEmpty()) return;
    removeQuietly(folder_);
    folder_.clear();
}

} // namespace auralens
