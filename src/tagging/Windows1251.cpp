#include "Windows1251.h"

#include "inspection/TagText.h"

namespace auralens::Windows1251 {

std::optional<QString> decode(QByteArrayView bytes) { return TagText::decodeWindows1251(bytes); }

QString repaired(const QString& value) {
    qsizetype high = 0;
    qsizetype letters = 0;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u > 0xFF) return value;
        if (u >= 0xC0) {
            ++high;
            ++letters;
        } else if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            ++letters;
        }
    }
    if (high < 2 || 2 * high < letters) return value;
    return decode(value.toLatin1()).value_or(value);
}

} // namespace auralens::Windows1251
