#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace auralens {

// Cyrillic text that old taggers stored as Windows-1251 bytes in ID3v1, which every reader then
// shows as Latin-1 mojibake ("Êèíî" for "Кино").
namespace Windows1251 {

// Decodes Windows-1251 bytes; none when a byte has no character in the code page (0x98).
std::optional<QString> decode(QByteArrayView bytes);

// The value a Latin-1 reading of legacy bytes should have been: decoded as Windows-1251 when it
// looks like mojibake (at least two characters in U+00C0–U+00FF and they make up at least half of
// the letters), otherwise unchanged. Text with any character above U+00FF is real Unicode already.
QString repaired(const QString& value);

} // namespace Windows1251

} // namespace auralens
