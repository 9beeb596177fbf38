/*
 * Writes single property values into a 128-byte ID3v1 block held in memory. A key selects a fixed
 * offset and width; text goes through latin1Form() and is padded to that width, while track and
 * genre are single bytes. The block never changes length, so it can go back over the old one.
 */
#include "Id3v1Edit.h"

#include <QList>

#include <taglib/id3v1genres.h>

namespace auralens::edit {

QByteArray latin1Form(const QString& text, int bytes) {
    QByteArray out;
    bool meaningful = false;
    const QList<uint> codes = text.toUcs4();
    for (const uint u : codes) {
        if (out.size() >= bytes) break;
        char c = 0;
        if (u <= 0xFF) {
            c = char(u);
        } else if (u == 0x2013 || u == 0x2014 || u == 0x2212) {
            c = '-';
        } else if (u == 0x2018 || u == 0x2019 || u == 0x201A) {
            c = '\'';
        } else if (u == 0x201C || u == 0x201D || u == 0x201E) {
            c = '"';
        } else {
            // A letter with marks: its base letter, when that is Latin-1.
            const char32_t scalar = char32_t(u);
            // Decomposition puts the base letter first and the marks after it: U+0151 gives "o"
            // and a combining accent, and only the "o" is kept.
            const QString base = QString::fromUcs4(&scalar, 1).normalized(QString::NormalizationForm_KD);
            if (!base.isEmpty() && base[0].unicode() <= 0xFF && base[0].isLetterOrNumber())
                c = char(base[0].unicode());
            else
                c = '?';
        }
        if (c != '?' && QChar(char16_t(static_cast<unsigned char>(c))).isLetterOrNumber()) meaningful = true;
        out.append(c);
    }
    return meaningful ? out : QByteArray();
}

void Id3v1Edit::setField(int offset, int size, const QString& value) {
    QByteArray bytes;
    if (!value.isEmpty()) {
        bytes = latin1Form(value, size);
        if (bytes.isEmpty()) return; // nothing of the value fits: the old one stays
    }
    // latin1Form() returns at most `size` bytes, so the padded value replaces exactly `size` bytes
    // and later fields keep their offsets.
    block_.replace(offset, size, bytes.leftJustified(size, '\0'));
}

// True means that the key has a field, even when the value could not be stored and the old bytes
// stayed.
bool Id3v1Edit::set(const QString& key, const QString& value) {
    if (block_.size() != 128) return false;
    // A zero at 125 before a non-zero byte marks a track number at 126. The comment starting at 97
    // then ends after 28 bytes, at 124.
    const bool v11 = block_[125] == 0 && block_[126] != 0;
    if (key == u"TITLE") {
        setField(3, 30, value);
    } else if (key == u"ARTIST") {
        setField(33, 30, value);
    } else if (key == u"ALBUM") {
        setField(63, 30, value);
    } else if (key == u"DATE" || key == u"YEAR") {
        setField(93, 4, value.left(4));
    } else if (key == u"COMMENT") {
        setField(97, v11 ? 28 : 30, value);
    } else if (key == u"TRACKNUMBER") {
        // The track number takes the last two bytes of the comment; a longer comment keeps them.
        if (!v11 && (block_[125] != 0 || block_[126] != 0)) return true;
        bool ok = false;
        // "5/12" gives 5; 0, 300 or plain text leaves the old number.
        const int track = value.section(u'/', 0, 0).trimmed().toInt(&ok);
        if (value.isEmpty()) {
            block_[126] = 0;
        } else if (ok && track > 0 && track < 256) {
            block_[125] = 0;
            block_[126] = char(track);
        }
    } else if (key == u"GENRE") {
        if (value.isEmpty()) {
            block_[127] = char(0xFF);
        } else {
            bool numeric = false;
            int index = value.toInt(&numeric);
            if (!numeric)
                index = TagLib::ID3v1::genreIndex(TagLib::String(value.toStdString(), TagLib::String::UTF8));
            // genreIndex() answers 255 for a name it does not know, so a name must stay below
            // that, while a numeric "255" is accepted.
            if (index >= 0 && (numeric ? index < 256 : index < 255)) block_[127] = char(index);
        }
    } else {
        return false;
    }
    return true;
}

} // namespace auralens::edit
