#include "AsfReader.h"

#include <algorithm>

namespace auralens::raw {

namespace {

QByteArray guid(const char* hex) {
    return QByteArray::fromHex(hex);
}

const QByteArray& headerGuid() {
    static const QByteArray g = guid("3026b2758e66cf11a6d900aa0062ce6c");
    return g;
}
const QByteArray& contentGuid() {
    static const QByteArray g = guid("3326b2758e66cf11a6d900aa0062ce6c");
    return g;
}
const QByteArray& extendedContentGuid() {
    static const QByteArray g = guid("40a4d0d207e3d21197f000a0c95ea850");
    return g;
}
const QByteArray& headerExtensionGuid() {
    static const QByteArray g = guid("b503bf5f2ea9cf118ee300c00c205365");
    return g;
}
const QByteArray& metadataGuid() {
    static const QByteArray g = guid("eacbf8c5af5b77488467aa8c44fa4cca");
    return g;
}
const QByteArray& metadataLibraryGuid() {
    static const QByteArray g = guid("941c23449894d149a1411d134e457054");
    return g;
}

QString utf16(QByteArrayView b) {
    QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

QByteArray canonical(quint16 type, quint16 language, quint16 stream, QByteArrayView data) {
    QByteArray v;
    v.append(char(type & 0xFF)).append(char(type >> 8));
    v.append(char(language & 0xFF)).append(char(language >> 8));
    v.append(char(stream & 0xFF)).append(char(stream >> 8));
    if (type == 0) {
        QByteArray text = data.toByteArray();
        while (text.size() >= 2 && text.endsWith(QByteArray(2, '\0')))
            text.chop(2);
        v.append(text);
    } else if (type == 2) {
        v.append(char(data.size() >= 1 && (le32(data, 0) != 0) ? 1 : 0));
    } else {
        v.append(data);
    }
    return v;
}

void metadataObject(QByteArrayView d, bool library, RawItems& items) {
    const quint16 count = le16(d, 0);
    qsizetype pos = 2;
    for (quint16 i = 0; i < count && pos + 12 <= d.size(); ++i) {
        const quint16 language = library ? le16(d, pos) : 0;
        const quint16 stream = le16(d, pos + 2);
        const quint16 nameLength = le16(d, pos + 4);
        const quint16 type = le16(d, pos + 6);
        const quint32 dataLength = le32(d, pos + 8);
        pos += 12;
        if (qint64(nameLength) + qint64(dataLength) > d.size() - pos) break;
        const QString name = utf16(d.sliced(pos, nameLength));
        const QByteArrayView data = d.sliced(pos + nameLength, dataLength);
        // Booleans are two bytes here and four in the extended content description.
        items.push_back({name, canonical(type, language, stream, data)});
        pos += nameLength + qsizetype(dataLength);
    }
}

void objects(QByteArrayView file, qint64 pos, qint64 end, qint64 count, RawItems& items, int depth) {
    for (qint64 i = 0; (count < 0 || i < count) && pos + 24 <= end; ++i) {
        const QByteArrayView id = file.sliced(pos, 16);
        const quint64 size = le64(file, pos + 16);
        if (size < 24 || size > quint64(end - pos)) return;
        const QByteArrayView d = file.sliced(pos + 24, qsizetype(size) - 24);
        if (id == contentGuid() && d.size() >= 10) {
            static const char* names[] = {"Title", "Author", "Copyright", "Description", "Rating"};
            qsizetype at = 10;
            for (int n = 0; n < 5; ++n) {
                const quint16 length = le16(d, n * 2);
                if (at + length > d.size()) break;
                const QByteArrayView text = d.sliced(at, length);
                at += length;
                if (!utf16(text).isEmpty())
                    items.push_back({QString::fromLatin1(names[n]), canonical(0, 0, 0, text)});
            }
        } else if (id == extendedContentGuid()) {
            const quint16 n = le16(d, 0);
            qsizetype at = 2;
            for (quint16 k = 0; k < n && at + 2 <= d.size(); ++k) {
                const quint16 nameLength = le16(d, at);
                if (at + 2 + nameLength + 4 > d.size()) break;
                const QString name = utf16(d.sliced(at + 2, nameLength));
                at += 2 + nameLength;
                const quint16 type = le16(d, at);
                const quint16 valueLength = le16(d, at + 2);
                at += 4;
                if (at + valueLength > d.size()) break;
                items.push_back({name, canonical(type, 0, 0, d.sliced(at, valueLength))});
                at += valueLength;
            }
        } else if (id == metadataGuid()) {
            metadataObject(d, false, items);
        } else if (id == metadataLibraryGuid()) {
            metadataObject(d, true, items);
        } else if (id == headerExtensionGuid() && depth == 0 && d.size() >= 22) {
            objects(file, pos + 24 + 22, pos + qint64(size), -1, items, depth + 1);
        }
        pos += qint64(size);
    }
}

} // namespace

RawItems asfItems(QByteArrayView file) {
    RawItems items;
    if (file.size() < 30 || file.first(16) != headerGuid()) return items;
    const quint64 size = le64(file, 16);
    const qint64 end = qint64(std::min<quint64>(size, quint64(file.size())));
    objects(file, 30, end, le32(file, 24), items, 0);
    return items;
}

std::vector<AsfObject> asfAttributeObjects(QByteArrayView file) {
    // Where the header extension's children end: missing metadata objects are added there.
    constexpr auto extensionEnd = AsfObject(-1);
    std::vector<AsfObject> order;
    auto walk = [&](auto&& self, qint64 pos, qint64 end, qint64 count, int depth) -> void {
        for (qint64 i = 0; (count < 0 || i < count) && pos + 24 <= end; ++i) {
            const QByteArrayView id = file.sliced(pos, 16);
            const quint64 size = le64(file, pos + 16);
            if (size < 24 || size > quint64(end - pos)) return;
            if (id == extendedContentGuid() && depth == 0) {
                order.push_back(AsfObject::extendedContent);
            } else if (id == metadataGuid() && depth == 1) {
                order.push_back(AsfObject::metadata);
            } else if (id == metadataLibraryGuid() && depth == 1) {
                order.push_back(AsfObject::metadataLibrary);
            } else if (id == headerExtensionGuid() && depth == 0 && size >= 46 &&
                       std::find(order.begin(), order.end(), extensionEnd) == order.end()) {
                self(self, pos + 46, pos + qint64(size), -1, depth + 1);
                order.push_back(extensionEnd);
            }
            pos += qint64(size);
        }
    };
    if (file.size() >= 30 && file.first(16) == headerGuid()) {
        const qint64 end = qint64(std::min<quint64>(le64(file, 16), quint64(file.size())));
        walk(walk, 30, end, le32(file, 24), 0);
    }
    auto has = [&](AsfObject o) { return std::find(order.begin(), order.end(), o) != order.end(); };
    if (!has(AsfObject::extendedContent)) order.push_back(AsfObject::extendedContent);
    if (!has(extensionEnd)) order.push_back(extensionEnd);
    auto at = std::find(order.begin(), order.end(), extensionEnd);
    if (!has(AsfObject::metadata)) at = order.insert(at, AsfObject::metadata) + 1;
    if (!has(AsfObject::metadataLibrary)) at = order.insert(at, AsfObject::metadataLibrary) + 1;
    order.erase(at);
    return order;
}

} // namespace auralens::raw
