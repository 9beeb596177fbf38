#pragma once

#include "inspection/AudioInfo.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace auralens {

// Turns the tags FFmpeg reports into the clean list the panel shows. Pure functions; any thread.
namespace TagText {

// Repairs a value stored as Windows-1251 bytes but read as Latin-1; otherwise the input unchanged.
QString fixMojibake(const QString& text);

// Whether a text of Latin-1 characters is Cyrillic stored as Windows-1251 bytes: at least two of its
// characters fall in U+00C0–U+00FF and make up at least half of its letters, some word consists of
// two or more such characters only, and no word mixes them with ASCII letters. Western text ("Ça
// été", "MÖTLEY CRÜE", "São Paulo") always puts its accented letters inside words of ASCII letters.
bool isWindows1251Mojibake(const QString& text);

// Drops technical keys, maps spellings of the same field onto one key, trims values, shortens ISO
// timestamps in dates and removes duplicates (the first occurrence wins, a longer date replaces a
// shorter one in place).
QList<AudioInfo::Tag> normalize(const QList<AudioInfo::Tag>& tags);

// The key a raw tag is shown and edited under: lower-cased, with other spellings of a known field
// mapped onto its key ("TPE1", "wm/year" …).
QString canonicalKey(const QString& key);

// Windows code page 1251; none when a byte has no meaning in it (0x98).
std::optional<QString> decodeWindows1251(QByteArrayView bytes);

// A metadata value as FFmpeg hands it over: valid UTF-8 goes through fixMojibake; anything else is
// read as Windows-1251, or as UTF-8 with replacement characters when that fails too.
QString decodeValue(QByteArrayView bytes);

} // namespace TagText

} // namespace auralens
