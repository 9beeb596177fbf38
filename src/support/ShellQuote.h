#pragma once

#include <QString>

namespace auralens {

// A path or name as one single-quoted shell word: an embedded ' becomes '\''.
QString shellQuoted(const QString& text);

} // namespace auralens
