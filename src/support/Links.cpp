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

std::optional<QString>& bundleDirectory() {
    static std::optional<QString> directory;
    return directory;
}

std::optional<QJsonObject> readInfo(const QString& directory) {
    QFile file(QDir(directory).filePath(QStringLiteral("Info.json")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

// An installed bundle keeps Info.json beside the executable or one level up (Auralens/bin/…).
std::optional<QJsonObject> bundleInfo() {
    QMutexLocker locker(&lock());
    if (bundleDirectory()) return readInfo(*bundleDirectory());
    if (!QCoreApplication::instance()) return std::nullopt;
    const QString dir = QCoreApplication::applicationDirPath();
    if (auto info = readInfo(dir)) return info;
    return readInfo(QDir(dir).filePath(QStringLiteral("..")));
}

QString infoText(const char* key, const char* compiledIn) {
    if (auto info = bundleInfo()) {
        const auto value = info->value(QLatin1String(key));
        return value.isString() ? value.toString() : QStringLiteral("0");
    }
    return QString::fromUtf8(compiledIn);
}

} // namespace

QString version() { return infoText("CFBundleShortVersionString", AURALENS_VERSION); }

QString buildNumber() { return infoText("CFBundleVersion", AURALENS_BUILD_NUMBER); }

QString host() { return QStringLiteral(AURALENS_WEB_HOST); }

void setBundleDirectory(const QString& directory) {
    QMutexLocker locker(&lock());
    bundleDirectory() = directory;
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
