#include "NativeEdit.h"

#include <QHash>

#include <taglib/apetag.h>
#include <taglib/asftag.h>
#include <taglib/mp4tag.h>
#include <taglib/xiphcomment.h>

#include <map>
#include <vector>

namespace auralens::edit {

namespace {

TagLib::String tstring(const QString& s) {
    return TagLib::String(s.toStdString(), TagLib::String::UTF8);
}
QString qtext(const TagLib::String& s) {
    return QString::fromStdString(s.to8Bit(true));
}

} // namespace

bool isASFDuplicate(const QString& key, const QString& name) {
    static const std::map<QString, QStringList> names = {
        {QStringLiteral("TITLE"), {QStringLiteral("TITLE")}},
        {QStringLiteral("ARTIST"), {QStringLiteral("AUTHOR"), QStringLiteral("ARTIST")}},
        {QStringLiteral("ALBUM"), {QStringLiteral("ALBUM")}},
        {QStringLiteral("ALBUMARTIST"), {QStringLiteral("ALBUM_ARTIST"), QStringLiteral("ALBUMARTIST")}},
        {QStringLiteral("DATE"), {QStringLiteral("DATE"), QStringLiteral("YEAR")}},
        {QStringLiteral("TRACKNUMBER"), {QStringLiteral("TRACK"), QStringLiteral("TRACKNUMBER")}},
        {QStringLiteral("GENRE"), {QStringLiteral("GENRE")}},
        {QStringLiteral("DISCNUMBER"), {QStringLiteral("DISC"), QStringLiteral("DISCNUMBER")}},
        {QStringLiteral("COMPOSER"), {QStringLiteral("COMPOSER")}},
        {QStringLiteral("COPYRIGHT"), {QStringLiteral("COPYRIGHT")}},
        {QStringLiteral("COMMENT"), {QStringLiteral("COMMENT"), QStringLiteral("DESCRIPTION")}},
    };
    const auto found = names.find(key);
    return found != names.end() && found->second.contains(name.toUpper());
}

bool setXiph(TagLib::Ogg::XiphComment& tag, const QString& key, const QString& value, Touched& touched) {
    QStringList names{key};
    if (key == u"ALBUMARTIST") names << QStringLiteral("ALBUM ARTIST");
    if (key == u"DATE") names << QStringLiteral("YEAR");
    std::vector<TagLib::String> present;
    for (const auto& [name, values] : tag.fieldListMap())
        if (names.contains(qtext(name).toUpper())) present.push_back(name);
    for (const auto& name : present)
        tag.removeFields(name);
    if (!value.isEmpty()) tag.addField(tstring(key), tstring(value), true);
    touched.all << names;
    return true;
}

bool setAPE(TagLib::APE::Tag& tag, const QString& key, const QString& value, Touched& touched) {
    static const QHash<QString, QStringList> names = {
        {QStringLiteral("ALBUMARTIST"), {QStringLiteral("Album Artist"), QStringLiteral("ALBUMARTIST")}},
        {QStringLiteral("ALBUM ARTIST"), {QStringLiteral("Album Artist"), QStringLiteral("ALBUMARTIST")}},
        {QStringLiteral("DATE"), {QStringLiteral("Year"), QStringLiteral("DATE")}},
        {QStringLiteral("YEAR"), {QStringLiteral("Year"), QStringLiteral("DATE")}},
        {QStringLiteral("TRACKNUMBER"), {QStringLiteral("Track"), QStringLiteral("TRACKNUMBER")}},
        {QStringLiteral("DISCNUMBER"), {QStringLiteral("Disc"), QStringLiteral("DISCNUMBER")}},
    };
    QStringList keys = names.value(key);
    if (keys.isEmpty()) keys << (key.left(1) + key.mid(1).toLower());
    // The first spelling the file already uses is kept for the new value.
    QString spelling = keys.first();
    bool readOnly = false;
    bool found = false;
    for (const auto& k : keys) {
        const TagLib::String upper = tstring(k).upper();
        const auto& items = tag.itemListMap();
        if (!items.contains(upper)) continue;
        const TagLib::APE::Item& item = items[upper];
        if (item.type() != TagLib::APE::Item::Text) return false;
        if (!found) {
            spelling = qtext(item.key());
            readOnly = item.isReadOnly();
            found = true;
        }
        tag.removeItem(upper);
    }
    if (!value.isEmpty()) {
        TagLib::APE::Item item(tstring(spelling), TagLib::StringList(tstring(value)));
        item.setReadOnly(readOnly);
        tag.setItem(tstring(spelling), item);
    }
    for (const auto& k : keys)
        touched.all << k.toUpper();
    return true;
}

bool setASF(TagLib::ASF::Tag& tag, const QString& key, const QString& value, Touched& touched) {
    using TagLib::ASF::Attribute;
    const TagLib::String v = tstring(value);
    static const QHash<QString, QString> names = {
        {QStringLiteral("ALBUM"), QStringLiteral("WM/AlbumTitle")},
        {QStringLiteral("ALBUMARTIST"), QStringLiteral("WM/AlbumArtist")},
        {QStringLiteral("DATE"), QStringLiteral("WM/Year")},
        {QStringLiteral("TRACKNUMBER"), QStringLiteral("WM/TrackNumber")},
        {QStringLiteral("DISCNUMBER"), QStringLiteral("WM/PartOfSet")},
        {QStringLiteral("GENRE"), QStringLiteral("WM/Genre")},
        {QStringLiteral("COMPOSER"), QStringLiteral("WM/Composer")},
        {QStringLiteral("LYRICS"), QStringLiteral("WM/Lyrics")},
        {QStringLiteral("BPM"), QStringLiteral("WM/BeatsPerMinute")},
        {QStringLiteral("LABEL"), QStringLiteral("WM/Publisher")},
        {QStringLiteral("CONDUCTOR"), QStringLiteral("WM/Conductor")},
        {QStringLiteral("MOOD"), QStringLiteral("WM/Mood")},
        {QStringLiteral("ENCODEDBY"), QStringLiteral("WM/EncodedBy")},
    };
    if (key == u"TITLE") {
        tag.setTitle(v);
        touched.all << QStringLiteral("Title");
    } else if (key == u"ARTIST") {
        tag.setArtist(v);
        touched.all << QStringLiteral("Author");
    } else if (key == u"COPYRIGHT") {
        tag.setCopyright(v);
        touched.all << QStringLiteral("Copyright");
    } else if (key == u"COMMENT") {
        tag.setComment(v);
        touched.all << QStringLiteral("Description");
    } else {
        const QString name = names.value(key, key);
        const TagLib::String tname = tstring(name);
        TagLib::ASF::AttributeList list =
            tag.contains(tname) ? tag.attribute(tname) : TagLib::ASF::AttributeList();
        // Readers that keep one value per name (FFmpeg, so the panel) keep the last one they meet,
        // which is TagLib's last too (both read the objects in file order): that one gets the value,
        // in its own type where the value fits that type, with its language and stream.
        TagLib::ASF::AttributeList result;
        for (size_t i = 0; i + 1 < list.size(); ++i)
            result.append(list[i]);
        if (!value.isEmpty()) {
            Attribute replaced(v);
            if (!list.isEmpty()) {
                const Attribute& old = list.back();
                bool ok = false;
                const qulonglong number = value.toULongLong(&ok);
                switch (old.type()) {
                case Attribute::DWordType:
                    if (ok && number <= 0xFFFFFFFFull) replaced = Attribute((unsigned int)(number));
                    break;
                case Attribute::QWordType:
                    if (ok) replaced = Attribute((unsigned long long)(number));
                    break;
                case Attribute::WordType:
                    if (ok && number <= 0xFFFF) replaced = Attribute((unsigned short)(number));
                    break;
                case Attribute::BoolType:
                    if (ok && number <= 1) replaced = Attribute(number == 1);
                    break;
                case Attribute::UnicodeType:
                    break;
                default:
                    return false;
                }
                replaced.setLanguage(old.language());
                replaced.setStream(old.stream());
            }
            result.append(replaced);
        }
        if (result.isEmpty())
            tag.removeItem(tname);
        else
            tag.setAttribute(tname, result);
        touched.shown << name;
    }
    // The same value under the names other programs use.
    std::vector<TagLib::String> duplicates;
    for (const auto& [name, attributes] : tag.attributeListMap())
        if (isASFDuplicate(key, qtext(name))) duplicates.push_back(name);
    for (const auto& name : duplicates) {
        if (value.isEmpty())
            tag.removeItem(name);
        else
            tag.setAttribute(name, Attribute(v));
        touched.all << qtext(name);
    }
    return true;
}

void arrangeASFForSave(TagLib::ASF::Tag& tag, const std::vector<raw::AsfObject>& objects) {
    using TagLib::ASF::Attribute;
    // Beyond this a name is not a list of values a person made; it is left to the check.
    constexpr size_t most = 64;
    auto fits = [](const Attribute& a) {
        return a.type() != Attribute::GuidType && a.dataSize() <= 65535 && a.language() == 0;
    };
    std::vector<std::pair<TagLib::String, TagLib::ASF::AttributeList>> arranged;
    for (const auto& [name, list] : tag.attributeListMap()) {
        const int n = int(list.size());
        if (n < 2 || size_t(n) > most) continue;
        std::vector<int> extended, metadata;
        for (int i = 0; i < n; ++i) {
            if (fits(list[i]) && list[i].stream() == 0) extended.push_back(i);
            if (fits(list[i]) && list[i].stream() != 0) metadata.push_back(i);
        }
        // The save fills each single-value object whenever a value fits it.
        if (extended.empty()) extended.push_back(-1);
        if (metadata.empty()) metadata.push_back(-1);
        bool done = false;
        for (int e : extended) {
            for (int m : metadata) {
                std::vector<int> readBack;
                for (raw::AsfObject object : objects) {
                    if (object == raw::AsfObject::extendedContent && e >= 0) readBack.push_back(e);
                    if (object == raw::AsfObject::metadata && m >= 0) readBack.push_back(m);
                    if (object == raw::AsfObject::metadataLibrary)
                        for (int i = 0; i < n; ++i)
                            if (i != e && i != m) readBack.push_back(i);
                }
                bool same = int(readBack.size()) == n;
                for (int i = 0; same && i < n; ++i)
                    same = readBack[size_t(i)] == i;
                if (!same) continue;
                TagLib::ASF::AttributeList saved;
                if (e >= 0) saved.append(list[e]);
                if (m >= 0) saved.append(list[m]);
                for (int i = 0; i < n; ++i)
                    if (i != e && i != m) saved.append(list[i]);
                arranged.emplace_back(name, saved);
                done = true;
                break;
            }
            if (done) break;
        }
    }
    for (const auto& [name, list] : arranged)
        tag.setAttribute(name, list);
}

QString mp4Atom(const QString& key) {
    static const QHash<QString, QString> atoms = {
        {QStringLiteral("TITLE"), QStringLiteral("\u00A9nam")},
        {QStringLiteral("ARTIST"), QStringLiteral("\u00A9ART")},
        {QStringLiteral("ALBUM"), QStringLiteral("\u00A9alb")},
        {QStringLiteral("ALBUMARTIST"), QStringLiteral("aART")},
        {QStringLiteral("DATE"), QStringLiteral("\u00A9day")},
        {QStringLiteral("TRACKNUMBER"), QStringLiteral("trkn")},
        {QStringLiteral("DISCNUMBER"), QStringLiteral("disk")},
        {QStringLiteral("GENRE"), QStringLiteral("\u00A9gen")},
        {QStringLiteral("COMPOSER"), QStringLiteral("\u00A9wrt")},
        {QStringLiteral("COPYRIGHT"), QStringLiteral("cprt")},
        {QStringLiteral("COMMENT"), QStringLiteral("\u00A9cmt")},
        {QStringLiteral("LYRICS"), QStringLiteral("\u00A9lyr")},
        {QStringLiteral("ENCODEDBY"), QStringLiteral("\u00A9too")},
        {QStringLiteral("GROUPING"), QStringLiteral("\u00A9grp")},
    };
    return atoms.value(key, QStringLiteral("----:com.apple.iTunes:") + key);
}

bool setMP4(TagLib::MP4::Tag& tag, const QString& key, const QString& value, Touched& touched) {
    const QString atom = mp4Atom(key);
    // TagLib names atoms in Latin-1 ("©nam" is A9 6E 61 6D).
    const TagLib::String name(atom.toLatin1().toStdString(), TagLib::String::Latin1);
    tag.removeItem(name);
    touched.all << atom;
    if (key == u"GENRE" && tag.contains("gnre")) {
        tag.removeItem("gnre");
        touched.all << QStringLiteral("gnre");
    }
    if (value.isEmpty()) return true;
    if (key == u"TRACKNUMBER" || key == u"DISCNUMBER") {
        bool ok1 = false, ok2 = true;
        const int first = value.section(u'/', 0, 0).trimmed().toInt(&ok1);
        const int second = value.contains(u'/') ? value.section(u'/', 1, 1).trimmed().toInt(&ok2) : 0;
        if (!ok1 || !ok2) return false;
        tag.setItem(name, TagLib::MP4::Item(first, second));
        return true;
    }
    tag.setItem(name, TagLib::MP4::Item(TagLib::StringList(tstring(value))));
    return true;
}

namespace {

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}
QByteArray be16(quint16 v) {
    return be32(v).right(2);
}
QByteArray atomOf(QByteArrayView name, const QByteArray& body) {
    return be32(quint32(8 + body.size())) + name.toByteArray() + body;
}

} // namespace

QByteArray mp4TextAtom(QByteArrayView name, const QByteArray& text) {
    return atomOf(name, atomOf("data", be32(1) + be32(0) + text));
}

std::optional<QByteArray> mp4AtomWithValue(QByteArrayView atom, const QString& key, const QString& value) {
    if (atom.size() < 8 || raw::be32(atom, 0) != quint32(atom.size())) return std::nullopt;
    const QByteArrayView name = atom.sliced(4, 4);
    QByteArray body;
    // A freeform atom keeps its mean and name as stored.
    for (const auto& child : raw::mp4Children(atom, 8, atom.size()))
        if (name == QByteArrayView("----") && (child.name == "mean" || child.name == "name"))
            body += atom.sliced(child.offset, child.size).toByteArray();
    QByteArray payload;
    quint32 type = 1; // UTF-8 text
    if (key == u"TRACKNUMBER" || key == u"DISCNUMBER") {
        bool ok1 = false, ok2 = true;
        const uint first = value.section(u'/', 0, 0).trimmed().toUInt(&ok1);
        const uint second = value.contains(u'/') ? value.section(u'/', 1, 1).trimmed().toUInt(&ok2) : 0;
        if (!ok1 || !ok2 || first > 0xFFFF || second > 0xFFFF) return std::nullopt;
        payload = be16(0) + be16(quint16(first)) + be16(quint16(second));
        if (key == u"TRACKNUMBER") payload += be16(0);
        type = 0;
    } else {
        payload = value.toUtf8();
    }
    body += atomOf("data", be32(type) + be32(0) + payload);
    return atomOf(name, body);
}

} // namespace auralens::edit
