/*
 * Edits an ID3v2 tag as a list of frames and renders it back to bytes. from() fills the list from
 * a parsed tag, set() and setPictures() change it through replace(), drop() and add(), and
 * render() writes it out in list order. A frame has two forms: `content`, which the edits read and
 * compare, and `payload`, which is written, so a frame nobody edits keeps its stored bytes. The
 * three helpers also keep the record of the edit: `changed_`, the ids written, and the original
 * frames that were replaced or removed. Code that alters `frames_` directly has to maintain that
 * record itself.
 */
#include "Id3v2Edit.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace auralens::edit {

namespace {

bool isLatin1(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// The text frame each property key is stored in.
QByteArray textFrameFor(const QString& key, int major) {
    static const QHash<QString, QByteArray> frames = {
        {QStringLiteral("TITLE"), "TIT2"},
        {QStringLiteral("ARTIST"), "TPE1"},
        {QStringLiteral("ALBUM"), "TALB"},
        {QStringLiteral("ALBUMARTIST"), "TPE2"},
        {QStringLiteral("TRACKNUMBER"), "TRCK"},
        {QStringLiteral("DISCNUMBER"), "TPOS"},
        {QStringLiteral("GENRE"), "TCON"},
        {QStringLiteral("COMPOSER"), "TCOM"},
        {QStringLiteral("COPYRIGHT"), "TCOP"},
        {QStringLiteral("BPM"), "TBPM"},
        {QStringLiteral("LYRICIST"), "TEXT"},
        {QStringLiteral("CONDUCTOR"), "TPE3"},
        {QStringLiteral("REMIXER"), "TPE4"},
        {QStringLiteral("LABEL"), "TPUB"},
        {QStringLiteral("ENCODEDBY"), "TENC"},
        {QStringLiteral("ENCODING"), "TSSE"},
        {QStringLiteral("ISRC"), "TSRC"},
        {QStringLiteral("SUBTITLE"), "TIT3"},
        {QStringLiteral("ALBUMSORT"), "TSOA"},
        {QStringLiteral("TITLESORT"), "TSOT"},
        {QStringLiteral("ARTISTSORT"), "TSOP"},
        {QStringLiteral("ALBUMARTISTSORT"), "TSO2"},
        {QStringLiteral("COMPOSERSORT"), "TSOC"},
        {QStringLiteral("MEDIA"), "TMED"},
        {QStringLiteral("LANGUAGE"), "TLAN"},
        {QStringLiteral("COMPILATION"), "TCMP"},
        {QStringLiteral("INITIALKEY"), "TKEY"},
        {QStringLiteral("LENGTH"), "TLEN"},
        {QStringLiteral("ORIGINALALBUM"), "TOAL"},
        {QStringLiteral("ORIGINALARTIST"), "TOPE"},
        {QStringLiteral("ORIGINALFILENAME"), "TOFN"},
        {QStringLiteral("ORIGINALLYRICIST"), "TOLY"},
        {QStringLiteral("OWNER"), "TOWN"},
        {QStringLiteral("RADIOSTATION"), "TRSN"},
        {QStringLiteral("CONTENTGROUP"), "TIT1"},
    };
    // The result depends on the version: MOOD and RELEASEDATE have a frame only in ID3v2.4. For
    // ID3v2.3 the lookup ends empty, and set() stores them as TXXX.
    if (major == 4) {
        if (key == u"MOOD") return "TMOO";
        if (key == u"ORIGINALDATE") return "TDOR";
        if (key == u"RELEASEDATE") return "TDRL";
    } else if (key == u"ORIGINALDATE") {
        return "TORY";
    }
    return frames.value(key);
}

// Splits text-encoded bytes at the encoding's terminator.
std::pair<QByteArrayView, QByteArrayView> splitTerminated(char encoding, QByteArrayView b) {
    const bool wide = encoding == 1 || encoding == 2;
    if (!wide) {
        const qsizetype nul = b.indexOf('\0');
        if (nul < 0) return {b, QByteArrayView()};
        return {b.first(nul), b.sliced(nul + 1)};
    }
    // The terminator counts only on a pair boundary. In little-endian UTF-16, "A" followed by
    // U+0100 is 41 00 00 01: the two zeros in the middle belong to different characters, and a
    // byte-wise search would cut there.
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        if (b[i] == 0 && b[i + 1] == 0) return {b.first(i), b.sliced(i + 2)};
    // Without a terminator everything is the first part and the second is empty.
    return {b, QByteArrayView()};
}

} // namespace

QString decodeId3Text(char encoding, QByteArrayView b) {
    switch (encoding) {
    case 0:
        return QString::fromLatin1(b);
    case 1:
        if (b.startsWith("\xFE\xFF")) {
            QString s;
            for (qsizetype i = 2; i + 1 < b.size(); i += 2)
                s.append(QChar(
                    char16_t(static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]))));
            return s;
        }
        // Reached with an FF FE mark, which is skipped, or with no mark at all. The division drops
        // an odd last byte, as the pair loops do.
        return QString::fromUtf16(
            reinterpret_cast<const char16_t*>(b.data() + (b.startsWith("\xFF\xFE") ? 2 : 0)),
            (b.size() - (b.startsWith("\xFF\xFE") ? 2 : 0)) / 2);
    case 2: {
        QString s;
        for (qsizetype i = 0; i + 1 < b.size(); i += 2)
            s.append(QChar(
                char16_t(static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]))));
        return s;
    }
    // Encoding 3, and also any value outside 0 to 3.
    default:
        return QString::fromUtf8(b);
    }
}

std::optional<Id3v2Edit> Id3v2Edit::from(const raw::Id3v2Tag& tag) {
    // A damaged tag is refused as a whole; rendering a partial frame list would lose whatever
    // could not be read.
    if (tag.damaged) return std::nullopt;
    Id3v2Edit edit;
    // An ID3v2.2 tag is edited and written as ID3v2.3, so its frames take their converted id and
    // content below.
    edit.major_ = tag.major == 4 ? 4 : 3;
    for (const auto& f : tag.frames) {
        Frame frame;
        frame.original = true;
        if (tag.major == 2) {
            frame.id = raw::canonicalFrameId(f.id);
            // One frame without a converted id refuses the whole tag, because it could neither be
            // written nor silently left out.
            if (frame.id.isEmpty()) return std::nullopt;
            frame.payload = raw::canonicalContent(f);
        } else {
            frame.id = f.id;
            frame.status = f.status;
            // Bit 0x02 is the ID3v2.4 flag for an unsynchronised frame. It is cleared because
            // render() writes the payload as held, without applying that scheme; the other format
            // flags stay, together with the `extras` bytes.
            frame.format = tag.major == 4 ? quint8(f.format & ~0x02) : f.format;
            frame.extras = f.extras;
            frame.payload = f.payload;
        }
        frame.content = raw::canonicalContent(f);
        edit.frames_.push_back(std::move(frame));
    }
    return edit;
}

Id3v2Edit Id3v2Edit::created() {
    return Id3v2Edit();
}

raw::RawItems Id3v2Edit::items() const {
    raw::RawItems list;
    for (const auto& f : frames_)
        list.push_back({QString::fromLatin1(f.id), f.content});
    return list;
}

// Only frames that came from the file are recorded as removed; one added during this edit just
// disappears. The later frames move down by one, so a loop must not advance after a drop, or must
// run from the back.
void Id3v2Edit::drop(size_t index) {
    changed_ = true;
    if (frames_[index].original)
        removed_.push_back({QString::fromLatin1(frames_[index].id), frames_[index].content});
    frames_.erase(frames_.begin() + qsizetype(index));
}

// The frame keeps its position in the tag. Flags and `extras` described the old payload and are
// reset, since the new one is plain. Clearing `original` makes a second replace of the same frame
// record nothing, so `removed_` holds the content from the file and not an intermediate value.
void Id3v2Edit::replace(size_t index, QByteArray content) {
    Frame& f = frames_[index];
    changed_ = true;
    written_ << QString::fromLatin1(f.id);
    if (f.original) removed_.push_back({QString::fromLatin1(f.id), f.content});
    f.original = false;
    f.status = 0;
    f.format = 0;
    f.extras.clear();
    f.payload = content;
    f.content = std::move(content);
}

void Id3v2Edit::add(const QByteArray& id, QByteArray content) {
    changed_ = true;
    written_ << QString::fromLatin1(id);
    Frame f;
    f.id = id;
    f.payload = content;
    f.content = std::move(content);
    frames_.push_back(std::move(f));
}

// Encoding byte and text: Latin-1 when it can hold the text, else UTF-16 (ID3v2.3) or UTF-8
// (ID3v2.4). NULs separate strings (a description from its text); in UTF-16 each string carries its
// own byte-order mark, as readers expect.
QByteArray Id3v2Edit::text(const QString& value) const {
    // One character above 0xFF decides the encoding of the whole value, as a frame has a single
    // encoding byte for all its strings.
    if (isLatin1(value)) return QByteArray(1, '\0') + value.toLatin1();
    if (major_ == 4) return QByteArray(1, '\3') + value.toUtf8();
    QByteArray b(1, '\1');
    const QStringList parts = value.split(QChar(0));
    // "a", NUL, "b" in UTF-16 becomes 01, FF FE 61 00, 00 00, FF FE 62 00: the zero pair separates
    // the strings, and the second starts with a mark of its own.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) b.append(2, '\0');
        // An empty last part means that the value ended in a NUL, so the bytes stop right after
        // the terminator. setPictures() relies on this: image data follows there, and a mark would
        // become its first two bytes.
        if (i > 0 && i == parts.size() - 1 && parts[i].isEmpty()) break;
        b.append("\xFF\xFE", 2);
        b.append(reinterpret_cast<const char*>(parts[i].utf16()), parts[i].size() * 2);
    }
    return b;
}

// Leaves at most one frame with this id. The first one is replaced where it stands and later
// duplicates are dropped; an empty value drops them all. With TPE1 stored twice, a new artist goes
// into the first and the second is removed.
void Id3v2Edit::setText(const QByteArray& id, const QString& value) {
    std::optional<size_t> first;
    for (size_t i = 0; i < frames_.size();) {
        if (frames_[i].id != id) {
            ++i;
            continue;
        }
        if (!first && !value.isEmpty()) {
            first = i;
            replace(i, text(value));
            ++i;
        } else {
            drop(i);
        }
    }
    if (!first && !value.isEmpty()) add(id, text(value));
}

// COMM and USLT (encoding, language, description, text) and TXXX (encoding, description, text).
void Id3v2Edit::setDescribed(const QByteArray& id, const QString& description, bool exact,
                             const QString& value) {
    const bool language = id != "TXXX";
    std::optional<size_t> shown;
    QByteArray lang = "eng";
    QString storedDescription = description;
    for (size_t i = 0; i < frames_.size() && !shown; ++i) {
        const Frame& f = frames_[i];
        // The encoding byte, and for COMM and USLT three language bytes, must be there before the
        // content is indexed and sliced. A shorter frame is passed over and stays in the tag.
        if (f.id != id || f.content.size() < (language ? 4 : 1)) continue;
        const char encoding = f.content[0];
        const QByteArrayView rest = QByteArrayView(f.content).sliced(language ? 4 : 1);
        const QString d = decodeId3Text(encoding, splitTerminated(encoding, rest).first);
        if (exact ? d == description : d.compare(description, Qt::CaseInsensitive) == 0) {
            shown = i;
            // The frame found keeps its language and the spelling of its description; "eng" is
            // only for a new frame.
            if (language) lang = f.content.mid(1, 3);
            storedDescription = d;
        }
    }
    if (!exact && !shown) {
        // TXXX: an exact match first, then one that differs only in case.
        for (size_t i = 0; i < frames_.size() && !shown; ++i) {
            const Frame& f = frames_[i];
            if (f.id != id || f.content.isEmpty()) continue;
            const char encoding = f.content[0];
            const QString d =
                decodeId3Text(encoding, splitTerminated(encoding, QByteArrayView(f.content).sliced(1)).first);
            if (d.compare(description, Qt::CaseInsensitive) == 0) {
                shown = i;
                storedDescription = d;
            }
        }
    }
    // Only the frame found goes; those with another description stay.
    if (value.isEmpty()) {
        if (shown) drop(*shown);
        return;
    }
    // Description and value are encoded together so that both fit the one encoding byte, and the
    // language is then put in behind that byte. A comment "Hi" without description encodes to 00
    // 00 48 69 and is stored as 00, "eng", 00 48 69.
    const QByteArray encoded = text(storedDescription + u'\0' + value);
    QByteArray content = encoded.left(1);
    if (language) content += lang;
    content += encoded.mid(1);
    if (shown)
        replace(*shown, content);
    else
        add(id, content);
}

void Id3v2Edit::setDate(const QString& value) {
    const QByteArray dateIds[] = {"TDRC", "TYER", "TDAT", "TIME", "TRDA"};
    auto dropAll = [&](const QByteArray& id) {
        for (size_t i = 0; i < frames_.size();)
            if (frames_[i].id == id)
                drop(i);
            else
                ++i;
    };
    if (major_ == 4) {
        // TDRC is left out here so that setText() can replace it in place.
        for (const auto& id : dateIds)
            if (id != "TDRC") dropAll(id);
        setText("TDRC", value);
        return;
    }
    // ID3v2.3 has a year, a day (DDMM) and a time (HHMM) frame; a value that is not an ISO date
    // stays whole in the year frame, as the file's other writers left it.
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::\\d{2})?)?)?)?$"));
    const auto m = iso.match(value);
    // "2021-03-04T05:06:07" gives year 2021, day 0403 and time 0506; the seconds are matched but
    // not kept. An empty value does not match, so all three parts are empty and the calls at the
    // end remove their frames.
    QString year = value, day, time;
    if (m.hasMatch()) {
        year = m.captured(1);
        if (!m.captured(3).isEmpty()) day = m.captured(3) + m.captured(2);
        if (!m.captured(4).isEmpty()) time = m.captured(4) + m.captured(5);
        // A year and month only: ID3v2.3 has no frame for the month, so the value stays whole.
        if (!m.captured(2).isEmpty() && m.captured(3).isEmpty()) year = value;
    }
    dropAll("TDRC");
    dropAll("TRDA");
    setText("TYER", year);
    // Called even when `day` or `time` is empty, which drops the old frame. Otherwise a new "2022"
    // would keep the day and time of the previous date.
    setText("TDAT", day);
    setText("TIME", time);
}

// Keys are compared exactly, in upper case. One that has no frame of its own is stored as TXXX
// with the key as its description, so no key is refused.
void Id3v2Edit::set(const QString& key, const QString& value) {
    if (key == u"DATE" || key == u"YEAR") {
        setDate(value);
    } else if (key == u"COMMENT") {
        setDescribed("COMM", QString(), true, value);
    } else if (key == u"LYRICS" || key == u"UNSYNCEDLYRICS") {
        setDescribed("USLT", QString(), true, value);
    } else if (const QByteArray id = textFrameFor(key, major_); !id.isEmpty()) {
        setText(id, value);
    } else {
        setDescribed("TXXX", key, false, value);
    }
}

namespace {

std::optional<PictureAccess::Picture> pictureOf(const QByteArray& id, const QByteArray& content) {
    if (id != "APIC" || content.size() < 4) return std::nullopt;
    const char encoding = content[0];
    const QByteArrayView rest = QByteArrayView(content).sliced(1);
    // The MIME type ends at a single zero byte whatever the encoding byte says; only the
    // description uses that encoding.
    const qsizetype nul = rest.indexOf('\0');
    // The picture type must follow the zero byte. For "image/png" that byte is at 9, the type at
    // 10 and the description starts at 11, so `rest` needs at least 11 bytes.
    if (nul < 0 || nul + 2 > rest.size()) return std::nullopt;
    const QString mime = QString::fromLatin1(rest.first(nul));
    const int type = static_cast<unsigned char>(rest[nul + 1]);
    const auto [description, data] = splitTerminated(encoding, rest.sliced(nul + 2));
    return PictureAccess::picture(data.toByteArray(), mime, PictureAccess::typeName(type),
                                  decodeId3Text(encoding, description));
}

} // namespace

PictureAccess::PictureList Id3v2Edit::pictures() const {
    PictureAccess::PictureList list;
    for (const auto& f : frames_)
        if (const auto p = pictureOf(f.id, f.content)) list.append(*p);
    return list;
}

void Id3v2Edit::setPictures(const PictureAccess::PictureList& target) {
    // The readable picture frames, in order; an APIC frame that cannot be read stays where it is.
    PictureAccess::PictureList stored;
    std::vector<size_t> pictureFrames;
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (const auto p = pictureOf(frames_[i].id, frames_[i].content)) {
            stored.append(*p);
            pictureFrames.push_back(i);
        }
    }
    auto same = [](const PictureAccess::Picture& a, const PictureAccess::Picture& b) {
        return a.value(PictureAccess::dataKey) == b.value(PictureAccess::dataKey) &&
               a.value(PictureAccess::mimeTypeKey) == b.value(PictureAccess::mimeTypeKey) &&
               a.value(PictureAccess::pictureTypeKey) == b.value(PictureAccess::pictureTypeKey) &&
               a.value(PictureAccess::descriptionKey) == b.value(PictureAccess::descriptionKey);
    };
    // The same pictures in the same order are no change, so `changed_` and the frames stay as they
    // are.
    if (target.size() == stored.size() && std::equal(target.begin(), target.end(), stored.begin(), same))
        return;
    changed_ = true;
    std::vector<bool> used(pictureFrames.size(), false);
    std::vector<Frame> ordered;
    for (const auto& p : target) {
        bool reused = false;
        for (size_t k = 0; k < pictureFrames.size() && !reused; ++k) {
            // Each stored frame serves one target picture, so a picture listed twice needs two
            // frames, and the second is built anew when only one is stored.
            if (!used[k] && same(stored[qsizetype(k)], p)) {
                used[k] = true;
                reused = true;
                // The whole frame is copied, with its flags and stored payload, so a picture that
                // is only moved is written back byte for byte. The copy has to be made before the
                // erasing below.
                ordered.push_back(frames_[pictureFrames[k]]);
            }
        }
        if (reused) continue;
        Frame f;
        f.id = "APIC";
        const QString description = p.value(PictureAccess::descriptionKey).toString();
        // The NUL added here yields the terminator in the width of the chosen encoding; the
        // picture data follows it directly.
        const QByteArray encodedDescription = text(description + u'\0');
        f.content = encodedDescription.left(1) + p.value(PictureAccess::mimeTypeKey).toString().toLatin1() +
                    '\0' +
                    char(PictureAccess::typeNumber(p.value(PictureAccess::pictureTypeKey).toString())) +
                    encodedDescription.mid(1) + p.value(PictureAccess::dataKey).toByteArray();
        f.payload = f.content;
        written_ << QStringLiteral("APIC");
        changed_ = true;
        ordered.push_back(std::move(f));
    }
    // Out with the old picture frames (those reused come back in `ordered`), in at the first's place.
    size_t at = pictureFrames.empty() ? frames_.size() : pictureFrames.front();
    // Runs from the back so that the indices still to come stay valid. With TIT2, APIC, TALB, APIC
    // the frames at 3 and 1 go, and the new pictures enter at 1, between TIT2 and TALB. Reused
    // frames are erased directly, because drop() would record them as removed.
    for (size_t k = pictureFrames.size(); k-- > 0;) {
        const size_t i = pictureFrames[k];
        if (used[k])
            frames_.erase(frames_.begin() + qsizetype(i));
        else
            drop(i);
    }
    at = std::min(at, frames_.size());
    frames_.insert(frames_.begin() + qsizetype(at), ordered.begin(), ordered.end());
}

QByteArray Id3v2Edit::render(qint64 room) const {
    // Without frames the result is empty, which replaceLeadingId3v2() and replaceChunk() take as a
    // request to remove the tag.
    if (frames_.empty()) return {};
    QByteArray body;
    for (const auto& f : frames_) {
        const quint32 size = quint32(f.extras.size() + f.payload.size());
        body += f.id;
        // ID3v2.4 stores frame sizes with 7 bits to a byte, ID3v2.3 with 8: 200 is 00 00 01 48 in
        // the first and 00 00 00 C8 in the second. The size covers `extras` as well as the
        // payload.
        if (major_ == 4) {
            body += raw::syncsafeBytes(size);
        } else {
            body.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        }
        body.append(char(f.status)).append(char(f.format));
        body += f.extras;
        body += f.payload;
    }
    // `room` is the full length available, including the 10-byte tag header. A body of 500 bytes
    // in a room of 2048 gets 1538 bytes of padding, so the tag fills it exactly and what follows
    // need not move. When it does not fit, as in a room of 400, it gets 1024 bytes for later
    // edits.
    const qint64 padding = room >= 10 + body.size() ? room - 10 - body.size() : 1024;
    body.append(QByteArray(qsizetype(padding), '\0'));
    QByteArray tag("ID3");
    tag.append(char(major_)).append('\0').append('\0');
    // The size in the header counts frames and padding but not the 10 header bytes.
    tag += raw::syncsafeBytes(quint32(body.size()));
    return tag + body;
}

} // namespace auralens::edit
