#include "Links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrlQuery>

#include <optional>

namespace auralens::Links {

namespace {

QMutex& lock() {
    static QMutex mutex;
    return mutex;
}

std::optional<QJsonObject> readInfo(const QString& directory) {
    QFile file(QDir(directory).filePath(QStringLiteral("Info.json")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

struct BundleInfo {
    bool read = false;
    std::optional<QString> directory; // set by the shell or a test; else found beside the executable
    std::optional<QJsonObject> info;
};

BundleInfo& state() {
    static BundleInfo bundle;
    return bundle;
}

// Read once: an update installed on disk while this copy runs must not change the version this copy
// reports. An installed bundle keeps Info.json beside the executable or one level up (Auralens/bin/…).
std::optional<QJsonObject> bundleInfo() {
    QMutexLocker locker(&lock());
    BundleInfo& bundle = state();
    if (bundle.read) return bundle.info;
    if (bundle.directory) {
        bundle.info = readInfo(*bundle.directory);
    } else {
        // Without the application object the executable's folder is unknown; ask again later.
        if (!QCoreApplication::instance()) return std::nullopt;
        const QString dir = QCoreApplication::applicationDirPath();
        bundle.info = readInfo(dir);
        if (!bundle.info) bundle.info = readInfo(QDir(dir).filePath(QStringLiteral("..")));
    }
    bundle.read = true;
    return bundle.info;
}

// The bundle's text for `key`; `missing` when the bundle has no text there; the compiled-in value
// when there is no bundle.
QString infoText(const char* key, const QString& missing, const char* compiledIn) {
    if (auto info = bundleInfo()) {
        const auto value = info->value(QLatin1String(key));
        return value.isString() ? value.toString() : missing;
    }
    return QString::fromUtf8(compiledIn);
}

} // namespace

QString version() {
    return infoText("CFBundleShortVersionString", QStringLiteral("0"), AURALENS_VERSION);
}

QString buildNumber() {
    return infoText("CFBundleVersion", QString(), AURALENS_BUILD_NUMBER);
}

QString host() {
    return QStringLiteral(AURALENS_WEB_HOST);
}

void setBundleDirectory(const QString& directory) {
    QMutexLocker locker(&lock());
    state() = BundleInfo{false, directory.isEmpty() ? std::nullopt : std::optional<QString>(directory), {}};
}

QUrl url(const QString& path, const QString& source) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host());
    url.setPath(path.startsWith(u'/') ? path : u'/' + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tw_product"), QStringLiteral("auralens"));
    query.addQueryItem(QStringLiteral("tw_version"), version());
    query.addQueryItem(QStringLiteral("tw_source"), source);
    url.setQuery(query);
    return url;
}

} // namespace auralens::Links
