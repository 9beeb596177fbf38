#include "TagText.h"

#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <array>

namespace auralens::TagText {

namespace {

// Upper half of Windows-1251; 0 marks the one byte without a character.
constexpr std::array<char16_t, 128> cp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0, 0x2122, 0x0459,
    0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491,
    0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0-0xFF: А..я in order
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

bool isLetterOrMark(char32_t scalar) {
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

const QSet<QString>& hiddenKeys() {
    static const QSet<QString> keys{QStringLiteral("major_brand"),
                                    QStringLiteral("minor_version"),
                                    QStringLiteral("compatible_brands"),
                                    QStringLiteral("handler_name"),
                                    QStringLiteral("vendor_id"),
                                    QStringLiteral("language"),
                                    QStringLiteral("gapless_playback"),
                                    QStringLiteral("media_type"),
                                    QStringLiteral("isvbr"),
                                    QStringLiteral("deviceconformancetemplate")};
    return keys;
}

const QStringList& hiddenPrefixes() {
    static const QStringList prefixes{QStringLiteral("itun"),
                                      QStringLiteral("wmfsdk"),
                                      QStringLiteral("wm/wmcontentid"),
                                      QStringLiteral("wm/wmcollection"),
                                      QStringLiteral("wm/mediaclass"),
                                      QStringLiteral("wm/mediaprimaryclass"),
                                      QStringLiteral("wm/provider"),
                                      QStringLiteral("wm/uniquefileidentifier"),
                                      QStringLiteral("wm/encodingtime"),
                                      QStringLiteral("musicbrainz"),
                                      QStringLiteral("acoustid"),
                                      QStringLiteral("replaygain_"),
                                      QStringLiteral("r128_")};
    return prefixes;
}

const QHash<QString, QString>& aliases() {
    static const QHash<QString, QString> map{
        {QStringLiteral("wm/year"), QStringLiteral("date")},
        {QStringLiteral("year"), QStringLiteral("date")},
        {QStringLiteral("albumartist"), QStringLiteral("album_artist")},
        {QStringLiteral("album artist"), QStringLiteral("album_artist")},
        {QStringLiteral("wm/albumartist"), QStringLiteral("album_artist")},
        {QStringLiteral("tracknumber"), QStringLiteral("track")},
        {QStringLiteral("wm/tracknumber"), QStringLiteral("track")},
        {QStringLiteral("discnumber"), QStringLiteral("disc")},
        {QStringLiteral("wm/partofset"), QStringLiteral("disc")},
        {QStringLiteral("wm/genre"), QStringLiteral("genre")},
        {QStringLiteral("wm/composer"), QStringLiteral("composer")},
        {QStringLiteral("wm/publisher"), QStringLiteral("publisher")},
        {QStringLiteral("unsyncedlyrics"), QStringLiteral("lyrics")},
        {QStringLiteral("wm/lyrics"), QStringLiteral("lyrics")}};
    return map;
}

// Start offsets of the user-perceived characters of `text`, plus its length at the end.
QList<qsizetype> characterBoundaries(const QString& text) {
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        bounds.append(at);
    if (bounds.isEmpty() || bounds.last() != text.size()) bounds.append(text.size());
    return bounds;
}

qsizetype characterCount(const QString& text) {
    return characterBoundaries(text).size() - 1;
}

// A date followed by a time ("2021-03-04T10:00:00Z") keeps the date: the first character that is
// exactly "T" must be the eleventh.
QString shortenedDate(const QString& value) {
    const auto bounds = characterBoundaries(value);
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        if (QStringView(value).sliced(bounds[i], bounds[i + 1] - bounds[i]) == u"T")
            return i == 10 ? value.left(bounds[10]) : value;
    }
    return value;
}

} // namespace

QString canonicalKey(const QString& key) {
    const QString lower = key.toLower();
    return aliases().value(lower, lower);
}

std::optional<QString> decodeWindows1251(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.append(QChar(char16_t(byte)));
            continue;
        }
        const char16_t mapped = cp1251High[byte - 0x80];
        if (mapped == 0) return std::nullopt;
        out.append(QChar(mapped));
    }
    return out;
}

bool isWindows1251Mojibake(const QString& text) {
    int letters = 0;
    int high = 0;
    bool cyrillicWord = false;
    bool mixedWord = false;
    int wordHigh = 0;
    int wordAscii = 0;
    auto endWord = [&] {
        if (wordHigh > 0 && wordAscii > 0) mixedWord = true;
        if (wordHigh >= 2 && wordAscii == 0) cyrillicWord = true;
        wordHigh = wordAscii = 0;
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Anything above Latin-1 (surrogates included) is real Unicode, not bytes shown as Latin-1.
        if (u > 0xFF) return false;
        if (isLetterOrMark(u)) ++letters;
        if (u >= 0xC0) {
            ++high;
            ++wordHigh;
        } else if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            ++wordAscii;
        } else if (u == 0xA8 || u == 0xB8) {
            ++wordHigh; // Ё and ё sit below 0xC0 in Windows-1251
        } else {
            endWord();
        }
    }
    endWord();
    return high >= 2 && 2 * high >= letters && cyrillicWord && !mixedWord;
}

QString fixMojibake(const QString& text) {
    if (text.isEmpty() || !isWindows1251Mojibake(text)) return text;
    return decodeWindows1251(text.toLatin1()).value_or(text);
}

QString decodeValue(QByteArrayView bytes) {
    // A leading byte-order mark is part of the stored value: raw tags show exactly what was read.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return fixMojibake(text);
    if (auto cyrillic = decodeWindows1251(bytes)) return *cyrillic;
    return text; // invalid sequences already replaced by U+FFFD
}

QList<AudioInfo::Tag> normalize(const QList<AudioInfo::Tag>& tags) {
    QList<AudioInfo::Tag> out;
    out.reserve(tags.size());
    QSet<QString> seen;
    seen.reserve(tags.size());
    const QString date = QStringLiteral("date");
    qsizetype firstDate = -1; // in `out`: every later date is compared with it, however many come
    for (const auto& tag : tags) {
        const QString lower = tag.key.toLower();
        if (hiddenKeys().contains(lower)) continue;
        bool hidden = false;
        for (const auto& prefix : hiddenPrefixes())
            if (lower.startsWith(prefix)) {
                hidden = true;
                break;
            }
        if (hidden) continue;

        QString key;
        if (const auto alias = aliases().constFind(lower); alias != aliases().cend())
            key = *alias;
        else if (lower.startsWith(u"lyrics"))
            key = QStringLiteral("lyrics");
        else
            key = tag.key;

        QString value = tag.value.trimmed();
        if (key == date) value = shortenedDate(value);

        const QString lowerKey = key.toLower();
        if (!seen.contains(lowerKey)) {
            seen.insert(lowerKey);
            if (key == date) firstDate = out.size();
            out.append({key, value});
            continue;
        }
        if (key != date || firstDate < 0) continue;
        auto& existing = out[firstDate];
        if (characterCount(existing.value) < characterCount(value)) existing = {key, value};
    }
    return out;
}

} // namespace auralens::TagText
