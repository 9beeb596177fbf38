#include "BundleManifest.h"

#include "platform/CodeSignature.h"
#include "updates/AppMover.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace auralens::BundleManifest {

namespace fs = std::filesystem;

namespace {

const QByteArray magic = QByteArrayLiteral("auralens-code-signature 1");
constexpr qint64 maximumManifestBytes = 16 << 20;

// Paths and texts are percent-encoded so that spaces, newlines and any byte stay unambiguous.
QByteArray encoded(const QString& text) {
    return QUrl::toPercentEncoding(text, "/");
}
QString decoded(const QByteArray& text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QString qPath(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}
fs::path fsPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

std::optional<QByteArray> sha256(const fs::path& path) {
    QFile file(qPath(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result().toHex();
}

// A link stays inside when its text is relative, never climbs above the bundle on its own, and the
// path it finally resolves to (through any other links) is inside the bundle as well.
bool staysInside(const fs::path& link, const fs::path& target, const fs::path& root) {
    if (target.empty() || target.is_absolute()) return false;
    const fs::path relativeLink = link.lexically_relative(root).parent_path();
    const fs::path lexical = (relativeLink / target).lexically_normal();
    if (!lexical.empty() && *lexical.begin() == "..") return false;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(link, error);
    if (error) return false;
    const fs::path inside = resolved.lexically_relative(root);
    return !inside.empty() && *inside.begin() != "..";
}

} // namespace

Result<QByteArray, QString> build(const QString& bundle, const QString& identifier, const QString& version) {
    using R = Result<QByteArray, QString>;
    std::error_code error;
    const fs::path root = fs::canonical(fsPath(bundle), error);
    if (error || !fs::is_directory(root)) return R(QStringLiteral("not a folder: ") + bundle);

    struct Item {
        QByteArray path;
        QByteArray line;
    };
    std::vector<Item> items;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        const fs::path relative = path.lexically_relative(root);
        if (it.depth() == 0 && relative == folderName) {
            it.disable_recursion_pending();
            continue;
        }
        const QByteArray name = encoded(qPath(relative));
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        switch (status.type()) {
        case fs::file_type::directory:
            items.push_back({name, "dir " + name});
            break;
        case fs::file_type::regular: {
            const auto digest = sha256(path);
            if (!digest) return R(QStringLiteral("cannot read ") + qPath(relative));
            const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            items.push_back({name, "file " + QByteArray(executable ? "x " : "- ") + *digest + ' ' + name});
            break;
        }
        case fs::file_type::symlink: {
            const fs::path target = fs::read_symlink(path, error);
            if (error) break;
            if (!staysInside(path, target, root))
                return R(QStringLiteral("link leaves the bundle: ") + qPath(relative));
            items.push_back({name, "link " + encoded(qPath(target)) + ' ' + name});
            break;
        }
        default:
            return R(QStringLiteral("neither file, folder nor link: ") + qPath(relative));
        }
    }
    if (error)
        return R(QStringLiteral("cannot list ") + bundle + QStringLiteral(": ") +
                 QString::fromStdString(error.message()));

    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
    QByteArray manifest = magic + '\n';
    manifest += "identifier " + encoded(identifier) + '\n';
    manifest += "version " + encoded(version) + '\n';
    for (const auto& item : items)
        manifest += item.line + '\n';
    return R(manifest);
}

std::optional<Header> header(const QByteArray& manifest) {
    const QList<QByteArray> lines = manifest.split('\n');
    if (lines.size() < 3 || lines[0] != magic || !lines[1].startsWith("identifier ") ||
        !lines[2].startsWith("version "))
        return std::nullopt;
    return Header{decoded(lines[1].mid(11)), decoded(lines[2].mid(8))};
}

bool isSigned(const QString& bundle, const QString& identifier, const QByteArray& publicKey,
              const CodeSignature& signature) {
    if (publicKey.size() != CodeSignature::publicKeyBytes) return false;
    const QString folder = bundle + u'/' + QLatin1String(folderName) + u'/';
    QFile manifestFile(folder + QLatin1String(manifestName));
    QFile signatureFile(folder + QLatin1String(signatureName));
    if (manifestFile.size() > maximumManifestBytes || !manifestFile.open(QIODevice::ReadOnly) ||
        !signatureFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray manifest = manifestFile.readAll();
    const QByteArray signatureBytes = QByteArray::fromHex(signatureFile.read(512).trimmed());
    if (signatureBytes.size() != CodeSignature::signatureBytes ||
        !signature.verify(manifest, signatureBytes, publicKey))
        return false;

    const auto named = header(manifest);
    if (!named || named->identifier != identifier) return false;

    // The version the manifest was signed for is the one the bundle says it is.
    const QJsonObject info = AppMover::bundleInfo(bundle);
    if (info.value(QStringLiteral("CFBundleIdentifier")).toString() != identifier ||
        info.value(QStringLiteral("CFBundleShortVersionString")).toString() != named->version)
        return false;

    // Exactly two items in the signature folder: nothing can hide there.
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it(fsPath(folder), error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink() || !it->is_regular_file()) return false;
        ++count;
    }
    if (error || count != 2) return false;

    const auto actual = build(bundle, named->identifier, named->version);
    return actual.ok() && actual.value() == manifest;
}

} // namespace auralens::BundleManifest
