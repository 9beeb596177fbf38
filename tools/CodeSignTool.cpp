// auralens-codesign: makes Ed25519 key pairs, signs a bundle's manifest and checks a signature.
// Used by scripts/sign-bundle and by the update tests; it never ships inside a bundle. The secret key
// is read from a file or from the environment, never from the command line (where other users could
// see it in the process list).
#include "platform/linux/CodeSignatureSodium.h"
#include "updates/AppMover.h"
#include "updates/BundleManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

using namespace auralens;

namespace {

int usage() {
    std::fputs("usage: auralens-codesign keygen PUBLIC_KEY_FILE SECRET_KEY_FILE\n"
               "       auralens-codesign sign BUNDLE (secret key: AURALENS_SIGNING_KEY_FILE or "
               "AURALENS_SIGNING_KEY, hexadecimal)\n"
               "       auralens-codesign verify BUNDLE PUBLIC_KEY_HEX\n",
               stderr);
    return 2;
}

int fail(const QString& message) {
    std::fprintf(stderr, "auralens-codesign: %s\n", message.toLocal8Bit().constData());
    return 1;
}

bool writePrivately(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    return file.commit();
}

QByteArray secretKey() {
    QByteArray hex;
    if (const QByteArray path = qgetenv("AURALENS_SIGNING_KEY_FILE"); !path.isEmpty()) {
        QFile file(QFile::decodeName(path));
        if (file.open(QIODevice::ReadOnly)) hex = file.read(4096).trimmed();
    } else {
        hex = qgetenv("AURALENS_SIGNING_KEY").trimmed();
    }
    return QByteArray::fromHex(hex);
}

int sign(const QString& bundle) {
    const QByteArray key = secretKey();
    if (key.isEmpty())
        return fail(QStringLiteral("no secret key (AURALENS_SIGNING_KEY_FILE or AURALENS_SIGNING_KEY)"));
    const QJsonObject info = AppMover::bundleInfo(bundle);
    const QString identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    const QString version = info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    if (identifier.isEmpty() || version.isEmpty())
        return fail(QStringLiteral("Info.json in ") + bundle +
                    QStringLiteral(" names no CFBundleIdentifier or CFBundleShortVersionString"));

    QDir folder(QDir(bundle).filePath(QLatin1String(BundleManifest::folderName)));
    folder.removeRecursively();
    const auto manifest = BundleManifest::build(bundle, identifier, version);
    if (!manifest) return fail(manifest.error());
    const QByteArray signature = CodeSignatureSodium::sign(manifest.value(), key);
    if (signature.isEmpty()) return fail(QStringLiteral("the secret key is not an Ed25519 secret key"));
    if (!QDir().mkpath(folder.path()) ||
        !writePrivately(folder.filePath(QLatin1String(BundleManifest::manifestName)), manifest.value()) ||
        !writePrivately(folder.filePath(QLatin1String(BundleManifest::signatureName)),
                        signature.toHex() + '\n'))
        return fail(QStringLiteral("cannot write ") + folder.path());
    // Readable by everyone like the rest of the bundle.
    for (const char* name : {BundleManifest::manifestName, BundleManifest::signatureName})
        QFile::setPermissions(folder.filePath(QLatin1String(name)),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther);
    std::printf("signed %s %s\n", identifier.toUtf8().constData(), version.toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == u"keygen") {
        const auto pair = CodeSignatureSodium::generateKeyPair();
        if (pair.publicKey.isEmpty()) return fail(QStringLiteral("libsodium cannot start"));
        if (!writePrivately(args[1], pair.publicKey.toHex() + '\n') ||
            !writePrivately(args[2], pair.secretKey.toHex() + '\n'))
            return fail(QStringLiteral("cannot write the key files"));
        return 0;
    }
    if (args.size() == 2 && args[0] == u"sign") return sign(args[1]);
    if (args.size() == 3 && args[0] == u"verify") {
        const QString identifier =
            AppMover::bundleInfo(args[1]).value(QStringLiteral("CFBundleIdentifier")).toString();
        const bool ok = BundleManifest::isSigned(
            args[1], identifier, CodeSignature::publicKeyFromHex(args[2].toLatin1()), CodeSignatureSodium());
        std::puts(ok ? "valid" : "invalid");
        return ok ? 0 : 1;
    }
    return usage();
}
