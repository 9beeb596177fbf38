#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace auralens {

class UserDefaults;

// The vocabulary of the genre field: the genres the user has met, most recent first, followed by
// a fixed list of common genres. Used from the main thread only.
class GenreSuggestions {
public:
    static constexpr qsizetype historyLimit = 200;
    static constexpr qsizetype longestGenre = 40; // characters; longer texts are not remembered

    // Created on first use over the standard preferences.
    static GenreSuggestions& shared();
    // Reads the history once from `defaults`, which must outlive this object.
    explicit GenreSuggestions(UserDefaults& defaults);

    static const QStringList& builtIn();
    const QStringList& history() const { return history_; }

    // Remembers the genres of one file ("Rock; Pop" is two). Numeric ID3v1 codes, empty pieces
    // and overlong texts are skipped; the preferences are written only when something was kept.
    void note(const std::optional<QString>& genre);
    // The first longer candidate that starts with `typed` (ignoring case), as written.
    std::optional<QString> completion(const QString& typed) const;
    // Up to `limit` distinct candidates containing `text` (all when it is blank), history first.
    QStringList matching(const QString& text, qsizetype limit) const;

private:
    UserDefaults& defaults_;
    QStringList history_;
};

} // namespace auralens
