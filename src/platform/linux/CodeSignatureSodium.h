#pragma once

#include "platform/CodeSignature.h"

namespace auralens {

// Ed25519 through libsodium.
class CodeSignatureSodium final : public CodeSignature {
public:
    bool verify(const QByteArray& message, const QByteArray& signature,
                const QByteArray& publicKey) const override;

    // For the signing tool: a fresh key pair (public 32 bytes, secret 64 bytes) and a detached
    // signature; empty results when libsodium cannot start or the secret key has the wrong size.
    struct KeyPair {
        QByteArray publicKey;
        QByteArray secretKey;
    };
    static KeyPair generateKeyPair();
    static QByteArray sign(const QByteArray& message, const QByteArray& secretKey);
};

} // namespace auralens
