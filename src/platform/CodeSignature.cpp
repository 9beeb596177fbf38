#include "CodeSignature.h"

namespace auralens {

QByteArray CodeSignature::publicKeyFromHex(const QByteArray& hex) {
    if (hex.size() != 2 * publicKeyBytes) return {};
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    return QByteArray::fromHex(hex);
}

QByteArray CodeSignature::teamIdentifier() {
    return publicKeyFromHex(QByteArrayLiteral(AURALENS_UPDATE_PUBLIC_KEY));
}

} // namespace auralens
