#pragma once

// The bundle manifest in plain C++ (no Qt): shared by the application and by the statically linked
// helper that checks a staged bundle as administrator, so that both compute the very same bytes.

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace auralens::manifest {

inline constexpr const char* folderName = "_CodeSignature";
inline constexpr const char* manifestName = "manifest";
inline constexpr const char* signatureName = "signature";
inline constexpr long long maximumManifestBytes = 16 << 20;

// The lowercase hexadecimal SHA-256 of a file's bytes; nothing when it cannot be read.
using Sha256 = std::function<std::optional<std::string>(const std::string& path)>;

// The manifest of the bundle as it is on disk, or why it cannot be made (a device file or fifo, a
// symbolic link that is absolute or resolves outside the bundle, an unreadable file). Paths and texts
// are UTF-8 bytes; `_CodeSignature` itself is left out.
std::variant<std::string, std::string> build(const std::string& bundle, const std::string& identifier,
                                             const std::string& version, const Sha256& sha256);
inline bool built(const std::variant<std::string, std::string>& result) {
    return result.index() == 0;
}

struct Header {
    std::string identifier;
    std::string version;
};
std::optional<Header> header(const std::string& manifest);

// The SHA-256 the manifest lists for the regular file at `relativePath`; nothing when it lists none.
std::optional<std::string> fileDigest(const std::string& manifest, const std::string& relativePath);

// Percent-encoding as the manifest uses it: unreserved characters and "/" stay, every other byte
// becomes %XX.
std::string encoded(const std::string& text);

// Whether the bundle at `bundle` holds a manifest signed for `identifier` (`verify` checks the
// Ed25519 signature) that the bundle on disk matches exactly, and `version` (when given) is the
// version it names. The signature folder holds exactly the manifest and the signature.
using VerifySignature = std::function<bool(const std::string& message, const std::string& signature)>;
bool matches(const std::string& bundle, const std::string& identifier,
             const std::optional<std::string>& version, const VerifySignature& verify, const Sha256& sha256);

} // namespace auralens::manifest
