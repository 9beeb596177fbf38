#pragma once

#include "inspection/AudioInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace auralens {

// The rules that connect a file's name with its tags, in both directions: candidate names built
// from the tags ("Rename from Tags"), safe names from anything the user typed, and track, artist
// and title parsed back out of a name ("Fill In Tags from Name").
namespace FileName {

// The order of the enumerators is the default order in which suggestions are offered.
enum class Pattern { artistTitle, trackTitle, trackArtistTitle, artistAlbumTrackTitle };

const QList<Pattern>& allPatterns();
// The text stored in the preferences for a pattern, e.g. "trackArtistTitle".
QString rawValue(Pattern pattern);
std::optional<Pattern> patternFromRawValue(const QString& rawValue);
// The fields a pattern joins with " - ", in order ("artist", "album", "track", "title").
QStringList fields(Pattern pattern);

struct Suggestion {
    Pattern pattern;
    QString name; // a base name without extension
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

struct ParsedTags {
    std::optional<qint64> track;
    QString artist;
    QString title;
    friend bool operator==(const ParsedTags&, const ParsedTags&) = default;
};

// The text of one field of `info`, trimmed; none when absent or empty. "artist" falls back to the
// album artist; "track" is the leading number of the track tag, at least two digits ("3/12" → "03").
std::optional<QString> value(const QString& field, const AudioInfo& info);

// The candidate names for a file whose current base name is `current`: the remembered pattern
// first, then the others in default order; never `current`, never a name twice.
QList<Suggestion> suggestions(const AudioInfo& info, const QString& current);

// A base name that is safe on the file system: no "/" or ":", no line breaks, no leading dots, no
// surrounding spaces, and short enough that name + "." + extension fits in 255 UTF-8 bytes (cut at
// whole characters). Empty when nothing usable is left, or when the extension alone is too long.
QString sanitized(const QString& name, const QString& extension);

// Track, artist and title from names such as "07 - Artist - Title", "Artist - Title" or
// "01. Artist - Title"; none for any other shape.
std::optional<ParsedTags> tags(const QString& name);

// The pattern the user picked last, kept in the standard preferences under "fileNamePattern".
std::optional<Pattern> lastPattern();
// Setting none removes the key.
void setLastPattern(std::optional<Pattern> pattern);

} // namespace FileName
} // namespace auralens
