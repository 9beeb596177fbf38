#pragma once

#include "support/Result.h"
#include "updates/BundleManifestCore.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace auralens {

class CodeSignature;

// The code signature of an application bundle: `_CodeSignature/manifest` names the bundle's
// identifier and version and lists every folder, file (SHA-256 and whether it is executable) and
// symbolic link (its target text) of the bundle, sorted by path; `_CodeSignature/signature` holds the
// Ed25519 signature of the manifest's bytes in hexadecimal. A bundle is signed by us when the
// signature verifies under our key, the manifest names the expected identifier and the bundle on
// disk yields exactly the same manifest again: any extra, missing or changed item fails.
namespace BundleManifest {

inline constexpr const char* folderName = manifest::folderName;
inline constexpr const char* manifestName = manifest::manifestName;
inline constexpr const char* signatureName = manifest::signatureName;

// The manifest of the bundle as it is on disk. Fails when the bundle holds something that cannot be
// signed: a device file or fifo, a symbolic link that is absolute or resolves outside the bundle, an
// unreadable file. `_CodeSignature` itself is left out.
Result<QByteArray, QString> build(const QString& bundle, const QString& identifier, const QString& version);

// The identifier and version a manifest names; nothing when it is not one.
struct Header {
    QString identifier;
    QString version;
};
std::optional<Header> header(const QByteArray& manifest);

// Whether the bundle is signed under `publicKey` for `identifier` (see above). An empty key, a missing
// signature or a signature that does not verify is false.
bool isSigned(const QString& bundle, const QString& identifier, const QByteArray& publicKey,
              const CodeSignature& signature);

// The SHA-256 (hexadecimal) the bundle's manifest lists for the file at `relativePath`; nothing when
// it lists none. Meaningful only for a bundle whose signature was checked.
std::optional<QByteArray> fileDigest(const QString& bundle, const QString& relativePath);

} // namespace BundleManifest

} // namespace auralens
