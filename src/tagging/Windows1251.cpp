#include "Windows1251.h"

namespace auralens::Windows1251 {

namespace {

// 0x80–0xBF; 0 marks the one byte without a character.
constexpr char16_t upper[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

} // namespace

std::optional<QString> decode(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.append(QChar(char16_t(byte)));
        } else if (byte < 0xC0) {
            const char16_t unit = upper[byte - 0x80];
            if (unit == 0) return std::nullopt;
            text.append(QChar(unit));
        } else {
            text.append(QChar(char16_t(0x0410 + (byte - 0xC0))));
        }
    }
    return text;
}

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
