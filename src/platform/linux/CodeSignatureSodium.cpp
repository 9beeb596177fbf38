#include "CodeSignatureSodium.h"

#include <sodium.h>

namespace auralens {

namespace {

bool ready() {
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

bool CodeSignatureSodium::verify(const QByteArray& message, const QByteArray& signature,
                                 const QByteArray& publicKey) const {
    if (!ready() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(bytes(signature), bytes(message), size_t(message.size()),
                                       bytes(publicKey)) == 0;
}

CodeSignatureSodium::KeyPair CodeSignatureSodium::generateKeyPair() {
    if (!ready()) return {};
    KeyPair pair;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QByteArray CodeSignatureSodium::sign(const QByteArray& message, const QByteArray& secretKey) {
    if (!ready() || secretKey.size() != crypto_sign_SECRETKEYBYTES) return {};
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message),
                         size_t(message.size()), bytes(secretKey));
    return signature;
}

} // namespace auralens
