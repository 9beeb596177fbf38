#pragma once

#include "platform/InstalledService.h"

#include <QByteArray>

#include <memory>

namespace auralens {

// Ed25519 signatures over a bundle's manifest. The key pair belongs to the maker: the secret half
// signs releases outside this program, the public half is compiled into the build: only bundles it
// verifies are installed as updates.
class CodeSignature {
public:
    static constexpr int publicKeyBytes = 32;
    static constexpr int signatureBytes = 64;

    virtual ~CodeSignature() = default;

    // Whether `signature` is a valid detached signature of `message` under `publicKey`.
    virtual bool verify(const QByteArray& message, const QByteArray& signature,
                        const QByteArray& publicKey) const = 0;

    // The implementation in use; none until a platform installs one, and without one nothing verifies.
    static std::shared_ptr<const CodeSignature> current() { return InstalledService<CodeSignature>::get(); }
    static void install(std::shared_ptr<const CodeSignature> implementation) {
        InstalledService<CodeSignature>::set(std::move(implementation));
    }

    // The public key this build was made with (raw bytes), empty when the build names none or names
    // a malformed one. Such a build never installs updates.
    static QByteArray updatePublicKey();
    // The same key from its text form, 64 hexadecimal digits; empty when the text is anything else.
    static QByteArray publicKeyFromHex(const QByteArray& hex);
};

} // namespace auralens
