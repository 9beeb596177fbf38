#include "EndTagReader.h"

namespace auralens::raw {

bool hasId3v1(QByteArrayView file) {
    return file.size() >= 128 && file.sliced(file.size() - 128, 3) == QByteArrayView("TAG");
}

RawItems id3v1Items(QByteArrayView file) {
    RawItems items;
    if (!hasId3v1(file)) return items;
    const QByteArrayView t = file.sliced(file.size() - 128);
    const bool v11 = t[125] == 0 && t[126] != 0;
    items.push_back({QStringLiteral("title"), t.sliced(3, 30).toByteArray()});
    items.push_back({QStringLiteral("artist"), t.sliced(33, 30).toByteArray()});
    items.push_back({QStringLiteral("album"), t.sliced(63, 30).toByteArray()});
    items.push_back({QStringLiteral("year"), t.sliced(93, 4).toByteArray()});
    items.push_back({QStringLiteral("comment"), t.sliced(97, v11 ? 28 : 30).toByteArray()});
    if (v11) items.push_back({QStringLiteral("track"), t.sliced(126, 1).toByteArray()});
    items.push_back({QStringLiteral("genre"), t.sliced(127, 1).toByteArray()});
    return items;
}

RawItems apeItems(QByteArrayView file) {
    RawItems items;
    qsizetype footer = file.size() - 32;
    if (hasId3v1(file)) footer -= 128;
    if (footer < 0 || file.sliced(footer, 8) != QByteArrayView("APETAGEX")) return items;
    const quint32 size = le32(file, footer + 12);
    const quint32 count = le32(file, footer + 16);
    if (size < 32 || qint64(size) > footer + 32) return items;
    qsizetype pos = footer + 32 - qsizetype(size);
    const qsizetype end = footer;
    for (quint32 i = 0; i < count && pos + 8 < end; ++i) {
        const quint32 length = le32(file, pos);
        const quint32 flags = le32(file, pos + 4);
        qsizetype keyEnd = pos + 8;
        while (keyEnd < end && file[keyEnd] != 0)
            ++keyEnd;
        if (keyEnd >= end || qint64(length) > end - keyEnd - 1) break;
        const QString key = QString::fromLatin1(file.sliced(pos + 8, keyEnd - pos - 8)).toUpper();
        QByteArray value(1, char(flags & 0x7));
        value.append(file.sliced(keyEnd + 1, length));
        items.push_back({key, value});
        pos = keyEnd + 1 + qsizetype(length);
    }
    return items;
}

} // namespace auralens::raw
