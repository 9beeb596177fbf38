#pragma once

#include <QString>

#include <optional>

namespace auralens {

// Small text rules shared by the file-name and genre code. A "character" here is what a reader sees
// as one character (a grapheme cluster: "é" built from e + combining accent, a flag, an emoji with
// skin tone), so cutting or counting never splits one.
namespace TextPieces {

// Removes spaces (any Unicode space separator) and tabs from both ends, but not line breaks.
QString trimmedSpacesAndTabs(const QString& text);

// The number of user-perceived characters.
qsizetype characterCount(const QString& text);

// The longest prefix of `text` made of whole characters whose UTF-8 form fits in `byteBudget`
// bytes (empty for a budget below one).
QString cutToUtf8Bytes(const QString& text, qsizetype byteBudget);

// True for an optional "+" or "-" followed by one or more ASCII digits and nothing else.
bool looksLikeInteger(const QString& text);

// The value of a text that looksLikeInteger and fits a signed 64-bit integer; none otherwise.
std::optional<qint64> parseInteger(const QString& text);

} // namespace TextPieces
} // namespace auralens
