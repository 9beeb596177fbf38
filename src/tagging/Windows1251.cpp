#include "Windows1251.h"

#include "inspection/TagText.h"

namespace auralens::Windows1251 {

std::optional<QString> decode(QByteArrayView bytes) {
    return TagText::decodeWindows1251(bytes);
}

QString repaired(const QString& value) {
    if (!TagText::isWindows1251Mojibake(value)) return value;
    return decode(value.toLatin1()).value_or(value);
}

} // namespace auralens::Windows1251
