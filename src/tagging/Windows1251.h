#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace auralens {

// Cyrillic text that old taggers stored as Windows-1251 bytes in ID3v1, which every reader then
// shows as Latin-1 mojibake ("Êèíî" for "Кино").
namespace Windows1251 {

// Decodes Windows-1251 bytes (the table the probe reads tags with); none when a byte has no
// character in the code page (0x98).
std::optional<QString> decode(QByteArrayView bytes);

// The value a Latin-1 reading of legacy bytes should have been: decoded as Windows-1251 when it
// looks like Cyrillic mojibake (TagText::isWindows1251Mojibake), otherwise unchanged: Western text
// with accents stays as it is, and text with any character above U+00FF is real Unicode already.
QString repaired(const QString& value);

} // namespace Windows1251

} // namespace auralens
