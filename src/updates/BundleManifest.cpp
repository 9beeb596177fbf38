#include "BundleManifest.h"

#include "platform/CodeSignature.h"
#include "updates/AppMover.h"
#include "updates/BundleManifestCore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>

namespace auralens::BundleManifest {

namespace {

std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::optional<std::string> sha256(const std::string& path) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result().toHex().toStdString();
}

} // namespace

Result<QByteArray, QString> build(const QString& bundle, const QString& identifier, const QString& version) {
    using R = Result<QByteArray, QString>;
    const auto made = manifest::build(bytes(bundle), identifier.toStdString(), version.toStdString(), sha256);
    if (!manifest::built(made)) return R(QString::fromStdString(std::get<1>(made)));
    return R(QByteArray::fromStdString(std::get<0>(made)));
}

std::optional<Header> header(const QByteArray& manifest) {
    const auto named = manifest::header(manifest.toStdString());
    if (!named) return std::nullopt;
    return Header{QString::fromStdString(named->identifier), QString::fromStdString(named->version)};
}

bool isSigned(const QString& bundle, const QString& identifier, const QByteArray& publicKey,
              const CodeSignature& signature) {
    if (publicKey.size() != CodeSignature::publicKeyBytes) return false;
    // The version the manifest was signed for is the one the bundle says it is.
    const QJsonObject info = AppMover::bundleInfo(bundle);
    if (info.value(QStringLiteral("CFBundleIdentifier")).toString() != identifier) return false;
    const QString version = info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    return manifest::matches(
        bytes(bundle), identifier.toStdString(), version.toStdString(),
        [&](const std::string& message, const std::string& signatureBytes) {
            return signature.verify(QByteArray::fromStdString(message),
                                    QByteArray::fromStdString(signatureBytes), publicKey);
        },
        sha256);
}

std::optional<QByteArray> fileDigest(const QString& bundle, const QString& relativePath) {
    QFile file(bundle + u'/' + QLatin1String(manifest::folderName) + u'/' +
               QLatin1String(manifest::manifestName));
    if (file.size() > manifest::maximumManifestBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto digest = manifest::fileDigest(file.readAll().toStdString(), relativePath.toStdString());
    if (!digest) return std::nullopt;
    return QByteArray::fromStdString(*digest);
}

} // namespace auralens::BundleManifest
