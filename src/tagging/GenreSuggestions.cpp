/*
 * Keeps a list of genres, newest first, in memory and in the preferences, and draws suggestions
 * from it and from a fixed vocabulary. note() moves the genres of a text to the front and writes
 * the whole list back; completion() and matching() scan that history before the built-in genres,
 * so the user's own spelling wins. The preferences are read only at construction, so a later
 * outside change to the key is not seen and is replaced by the next write.
 */
#include "GenreSuggestions.h"

#include "support/UserDefaults.h"
#include "tagging/TextPieces.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace auralens {

namespace {
const QString historyKey = u"genreHistory"_s;
}

GenreSuggestions& GenreSuggestions::shared() {
    static GenreSuggestions instance(UserDefaults::standard());
    return instance;
}

// A missing key, or a value that is not a string list, starts an empty history.
GenreSuggestions::GenreSuggestions(UserDefaults& defaults)
    : defaults_(defaults), history_(defaults.stringList(historyKey).value_or(QStringList())) {}

const QStringList& GenreSuggestions::builtIn() {
    // clang-format off
    static const QStringList genres{
        u"Acoustic"_s, u"Alternative"_s, u"Ambient"_s, u"Audiobook"_s, u"Blues"_s, u"Chanson"_s,
        u"Children's"_s, u"Chillout"_s, u"Classical"_s, u"Comedy"_s, u"Country"_s, u"Dance"_s, u"Disco"_s,
        u"Downtempo"_s, u"Drum & Bass"_s, u"Dubstep"_s, u"Electronic"_s, u"Experimental"_s, u"Folk"_s,
        u"Funk"_s, u"Gospel"_s, u"Hard Rock"_s, u"Heavy Metal"_s, u"Hip-Hop"_s, u"House"_s, u"Indie"_s,
        u"Indie Pop"_s, u"Indie Rock"_s, u"Industrial"_s, u"Instrumental"_s, u"Jazz"_s, u"K-Pop"_s,
        u"Latin"_s, u"Lo-Fi"_s, u"Metal"_s, u"New Age"_s, u"Opera"_s, u"Podcast"_s, u"Pop"_s, u"Post-Rock"_s,
        u"Punk"_s, u"R&B"_s, u"Rap"_s, u"Reggae"_s, u"Rock"_s, u"Singer-Songwriter"_s, u"Ska"_s, u"Soul"_s,
        u"Soundtrack"_s, u"Spoken Word"_s, u"Synth-Pop"_s, u"Synthwave"_s, u"Techno"_s, u"Trance"_s,
        u"Trip-Hop"_s, u"World"_s,
    };
    // clang-format on
    return genres;
}

void GenreSuggestions::note(const std::optional<QString>& genre) {
    if (!genre) return;
    QStringList kept;
    for (const QString& piece : genre->split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = TextPieces::trimmedSpacesAndTabs(piece);
        // Exactly 40 characters still pass.
        if (trimmed.isEmpty() || TextPieces::characterCount(trimmed) > longestGenre ||
            TextPieces::looksLikeInteger(trimmed))
            continue;
        kept.append(trimmed);
    }
    if (kept.isEmpty()) return;
    // Going backwards leaves the first piece in front: "Rock; Pop" prepends Pop, then Rock.
    // Removing matches in any case first keeps one entry per genre, in its newest spelling.
    for (auto piece = kept.crbegin(); piece != kept.crend(); ++piece) {
        history_.removeIf(
            [&](const QString& entry) { return entry.compare(*piece, Qt::CaseInsensitive) == 0; });
        history_.prepend(*piece);
    }
    // The oldest entries are at the end, so those are the ones cut.
    if (history_.size() > historyLimit) history_.resize(historyLimit);
    defaults_.set(historyKey, history_);
}

// Candidates must be longer than the typed text, so a finished word can still grow: "indie" skips
// "Indie" and, with an empty history, gives "Indie Pop". List order decides between several
// matches.
std::optional<QString> GenreSuggestions::completion(const QString& typed) const {
    if (typed.isEmpty()) return std::nullopt;
    const QString prefix = typed.toLower();
    const qsizetype typedLength = TextPieces::characterCount(typed);
    for (const QStringList* list : {&history_, &builtIn()})
        for (const QString& candidate : *list)
            if (candidate.toLower().startsWith(prefix) && TextPieces::characterCount(candidate) > typedLength)
                return candidate;
    return std::nullopt;
}

QStringList GenreSuggestions::matching(const QString& text, qsizetype limit) const {
    const QString needle = TextPieces::trimmedSpacesAndTabs(text);
    QStringList result;
    QSet<QString> taken;
    for (const QStringList* list : {&history_, &builtIn()}) {
        for (const QString& candidate : *list) {
            // Checked before adding, so a limit of zero gives an empty list.
            if (result.size() >= limit) return result;
            if (!needle.isEmpty() && !candidate.contains(needle, Qt::CaseInsensitive)) continue;
            const QString lower = candidate.toLower();
            // Compared in lower case across both lists: "rock" in the history hides the built-in
            // "Rock".
            if (taken.contains(lower)) continue;
            taken.insert(lower);
            result.append(candidate);
        }
    }
    return result;
}

} // namespace auralens
