/*
 * Converts between a track's tags and a base file name, in both directions. suggestions() takes
 * each pattern's list of fields, looks every one up through value(), joins the texts with " - "
 * and passes the result through sanitized(); tags() splits a name at that same separator. The last
 * picked pattern is the only state that outlives a call: it sits in the standard preferences as
 * its rawValue() text and moves to the front of the next suggestions.
 */
#include "FileName.h"

#include "support/UserDefaults.h"
#include "tagging/TextPieces.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace auralens::FileName {

namespace {
const QString preferenceKey = u"fileNamePattern"_s;
constexpr qsizetype maximumNameBytes = 255;

// The range covers line feed, vertical tab, form feed and carriage return; the rest are next line
// and the Unicode line and paragraph separators.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}
} // namespace

// Both suggestions() and patternFromRawValue() walk this list, so a pattern left out of it is
// neither offered nor recognized when read back from the preferences.
const QList<Pattern>& allPatterns() {
    static const QList<Pattern> patterns{Pattern::artistTitle, Pattern::trackTitle, Pattern::trackArtistTitle,
                                         Pattern::artistAlbumTrackTitle};
    return patterns;
}

// These texts are stored, so changing one makes a choice saved under the old text read back as
// none.
QString rawValue(Pattern pattern) {
    switch (pattern) {
    case Pattern::artistTitle:
        return u"artistTitle"_s;
    case Pattern::trackTitle:
        return u"trackTitle"_s;
    case Pattern::trackArtistTitle:
        return u"trackArtistTitle"_s;
    case Pattern::artistAlbumTrackTitle:
        return u"artistAlbumTrackTitle"_s;
    }
    return {};
}

std::optional<Pattern> patternFromRawValue(const QString& raw) {
    for (Pattern pattern : allPatterns())
        if (rawValue(pattern) == raw) return pattern;
    return std::nullopt;
}

QStringList fields(Pattern pattern) {
    switch (pattern) {
    case Pattern::artistTitle:
        return {u"artist"_s, u"title"_s};
    case Pattern::trackTitle:
        return {u"track"_s, u"title"_s};
    case Pattern::trackArtistTitle:
        return {u"track"_s, u"artist"_s, u"title"_s};
    case Pattern::artistAlbumTrackTitle:
        return {u"artist"_s, u"album"_s, u"track"_s, u"title"_s};
    }
    return {};
}

std::optional<QString> value(const QString& field, const AudioInfo& info) {
    std::optional<QString> text;
    if (field == u"artist") {
        text = info.tag(u"artist"_s);
        if (!text) text = info.tag(u"album_artist"_s);
    } else if (field == u"track") {
        const auto track = info.tag(u"track"_s);
        if (!track) return std::nullopt;
        qsizetype digits = 0;
        // Only ASCII digits count and the first other character ends the run, so "3/12" leaves
        // "3".
        while (digits < track->size() && track->at(digits) >= u'0' && track->at(digits) <= u'9')
            ++digits;
        const auto number = TextPieces::parseInteger(track->left(digits));
        if (!number) return std::nullopt;
        // Two is a minimum width: 3 becomes "03", while 123 stays "123".
        text = u"%1"_s.arg(*number, 2, 10, QLatin1Char('0'));
    } else {
        text = info.tag(field);
    }
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QList<Suggestion> suggestions(const AudioInfo& info, const QString& current) {
    QList<Pattern> order = allPatterns();
    if (const auto remembered = lastPattern()) {
        // Taking the pattern out before putting it in front keeps it from being tried twice.
        order.removeOne(*remembered);
        order.prepend(*remembered);
    }
    QSet<QString> seen{current};
    QList<Suggestion> result;
    for (Pattern pattern : order) {
        QStringList values;
        for (const QString& field : fields(pattern)) {
            const auto text = value(field, info);
            if (!text) break;
            values.append(*text);
        }
        // A missing field ended the inner loop early, so the shorter list drops the pattern
        // instead of giving a name with a gap. Without a track number only artistTitle can pass.
        if (values.size() != fields(pattern).size()) continue;
        const QString name = sanitized(values.join(u" - "_s), QString());
        if (seen.contains(name)) continue;
        seen.insert(name);
        result.append({pattern, name});
    }
    return result;
}

QString sanitized(const QString& name, const QString& extension) {
    QString text = name;
    text.replace(u'/', u'-');
    // The colon with a space has to go first: "Live: Paris" becomes "Live - Paris", where the
    // single-colon rule alone would give "Live- Paris".
    text.replace(u": "_s, u" - "_s);
    text.replace(u':', u'-');
    for (QChar& c : text)
        if (isLineBreak(c)) c = u' ';
    text = TextPieces::trimmedSpacesAndTabs(text);
    // Counted after trimming, because a leading space would hide the dots: " .demo" becomes
    // "demo".
    qsizetype dots = 0;
    while (dots < text.size() && text[dots] == u'.')
        ++dots;
    text.remove(0, dots);

    // The extension and its dot are paid for in UTF-8 bytes: "flac" leaves 255 - 5 = 250 for the
    // name.
    qsizetype budget = maximumNameBytes;
    if (!extension.isEmpty()) budget -= extension.toUtf8().size() + 1;
    return TextPieces::cutToUtf8Bytes(text, budget);
}

std::optional<ParsedTags> tags(const QString& name) {
    QStringList parts = name.split(u" - "_s);
    for (QString& part : parts)
        part = TextPieces::trimmedSpacesAndTabs(part);

    ParsedTags parsed;
    // Three parts need a number in front, so "A - B - C" gives none, as does a name with four
    // parts or more.
    if (parts.size() == 3) {
        parsed.track = TextPieces::parseInteger(parts[0]);
        if (!parsed.track) return std::nullopt;
        parsed.artist = parts[1];
        parsed.title = parts[2];
    } else if (parts.size() == 2) {
        parsed.artist = parts[0];
        parsed.title = parts[1];
        // "01. Artist - Title": a numbered list entry, but "Mr. Big" and "1.5 Mix" stay artists.
        const qsizetype dot = parts[0].indexOf(u'.');
        // For "01. Artist" the dot is at 2, a space follows and "01" parses as 1. "Mr. Big" fails
        // at the number, "1.5 Mix" at the space; both keep the whole first part as artist.
        if (dot > 0 && parts[0].mid(dot + 1).startsWith(u' ')) {
            if (const auto track = TextPieces::parseInteger(parts[0].left(dot))) {
                parsed.track = track;
                parsed.artist = TextPieces::trimmedSpacesAndTabs(parts[0].mid(dot + 1));
            }
        }
    } else {
        return std::nullopt;
    }
    if (parsed.artist.isEmpty() || parsed.title.isEmpty()) return std::nullopt;
    return parsed;
}

std::optional<Pattern> lastPattern() {
    const auto raw = UserDefaults::standard().string(preferenceKey);
    if (!raw) return std::nullopt;
    // A stored text that matches no pattern counts as no choice, which leaves the default order in
    // place.
    return patternFromRawValue(*raw);
}

void setLastPattern(std::optional<Pattern> pattern) {
    if (pattern)
        UserDefaults::standard().set(preferenceKey, rawValue(*pattern));
    else
        UserDefaults::standard().remove(preferenceKey);
}

} // namespace auralens::FileName
