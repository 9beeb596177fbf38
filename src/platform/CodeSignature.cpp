#include "CodeSignature.h"

#include <cctype>

namespace auralens {

// The key this build was made with, as 64 hexadecimal digits behind a marker (64 zeros: none). Kept in
// writable data and read through a volatile pointer, so that the digits in the binary are the ones in
// force: the update tests give a built executable their own test key by replacing just these digits,
// as a build with another AURALENS_UPDATE_PUBLIC_KEY would have them.
extern "C" {
[[gnu::used]] char auralensUpdatePublicKey[] =
    "auralens-update-public-key:" AURALENS_UPDATE_PUBLIC_KEY_DIGITS;
}

QByteArray CodeSignature::publicKeyFromHex(const QByteArray& hex) {
    if (hex.size() != 2 * publicKeyBytes) return {};
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    return QByteArray::fromHex(hex);
}

QByteArray CodeSignature::updatePublicKey() {
    constexpr int markerLength = sizeof("auralens-update-public-key:") - 1;
    const volatile char* digits = auralensUpdatePublicKey + markerLength;
    QByteArray hex(2 * publicKeyBytes, Qt::Uninitialized);
    for (int i = 0; i < hex.size(); ++i)
        hex[i] = digits[i];
    if (hex == QByteArray(2 * publicKeyBytes, '0')) return {};
    return publicKeyFromHex(hex);
}

} // namespace auralens
