#include "VorbisReader.h"

#include "Id3v2Reader.h"

namespace auralens::raw {

// A picture block as the picture it holds: type, MIME type, description and data. Width, height,
// depth and colour count are hints that writers recompute.
QByteArray pictureBlock(QByteArrayView b) {
    const quint32 mimeLength = be32(b, 4);
    if (qint64(mimeLength) + 8 > b.size()) return b.toByteArray();
    const qsizetype at = 8 + qsizetype(mimeLength);
    const quint32 descriptionLength = be32(b, at);
    if (qint64(at) + 4 + descriptionLength + 20 > b.size()) return b.toByteArray();
    const qsizetype data = at + 4 + qsizetype(descriptionLength) + 16;
    const quint32 dataLength = be32(b, data);
    if (qint64(data) + 4 + dataLength > b.size()) return b.toByteArray();
    return b.first(4).toByteArray() + b.sliced(8, mimeLength).toByteArray() + '\0' +
           b.sliced(at + 4, descriptionLength).toByteArray() + '\0' +
           b.sliced(data + 4, dataLength).toByteArray();
}

RawItems vorbisCommentItems(QByteArrayView c) {
    RawItems items;
    const quint32 vendor = le32(c, 0);
    if (qint64(vendor) + 8 > c.size()) return items;
    qsizetype pos = 4 + qsizetype(vendor);
    const quint32 count = le32(c, pos);
    pos += 4;
    for (quint32 i = 0; i < count && pos + 4 <= c.size(); ++i) {
        const quint32 length = le32(c, pos);
        if (qint64(length) > c.size() - pos - 4) break;
        const QByteArrayView field = c.sliced(pos + 4, length);
        pos += 4 + qsizetype(length);
        const qsizetype eq = field.indexOf('=');
        if (eq < 0) {
            items.push_back({QString(), field.toByteArray()});
            continue;
        }
        const QString name = QString::fromLatin1(field.first(eq)).toUpper();
        const QByteArrayView value = field.sliced(eq + 1);
        if (name == u"METADATA_BLOCK_PICTURE")
            items.push_back(
                {QStringLiteral("PICTURE"), pictureBlock(QByteArray::fromBase64(value.toByteArray()))});
        else
            items.push_back({name, value.toByteArray()});
    }
    return items;
}

RawItems flacItems(QByteArrayView file) {
    RawItems items;
    qsizetype pos = qsizetype(id3v2Size(file));
    if (pos > file.size() || !file.sliced(pos).startsWith("fLaC")) return items;
    pos += 4;
    bool last = false;
    while (!last && pos + 4 <= file.size()) {
        const auto header = static_cast<unsigned char>(file[pos]);
        last = header & 0x80;
        const int type = header & 0x7F;
        const quint32 size = be32(file, pos) & 0xFFFFFF;
        if (qint64(size) > file.size() - pos - 4) break;
        const QByteArrayView data = file.sliced(pos + 4, size);
        if (type == 4) {
            const RawItems fields = vorbisCommentItems(data);
            items.insert(items.end(), fields.begin(), fields.end());
        } else if (type == 6) {
            items.push_back({QStringLiteral("PICTURE"), pictureBlock(data)});
        }
        pos += 4 + qsizetype(size);
    }
    return items;
}

RawItems oggItems(QByteArrayView file) {
    // Gather the first two packets of the first logical stream.
    std::vector<QByteArray> packets(1);
    qsizetype pos = 0;
    quint32 serial = 0;
    bool first = true;
    while (pos + 27 <= file.size() && packets.size() <= 2 + 1) {
        if (file.sliced(pos, 4) != QByteArrayView("OggS")) break;
        const quint32 pageSerial = le32(file, pos + 14);
        const int segments = static_cast<unsigned char>(file[pos + 26]);
        qsizetype data = pos + 27 + segments;
        if (data > file.size()) break;
        qsizetype bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += static_cast<unsigned char>(file[pos + 27 + i]);
        if (data + bodySize > file.size()) break;
        if (first) {
            serial = pageSerial;
            first = false;
        }
        if (pageSerial == serial) {
            for (int i = 0; i < segments; ++i) {
                const int lace = static_cast<unsigned char>(file[pos + 27 + i]);
                packets.back().append(file.sliced(data, lace));
                data += lace;
                if (lace < 255) packets.emplace_back();
            }
        }
        pos += 27 + segments + bodySize;
        if (packets.size() > 2) break;
    }
    if (packets.size() < 2) return {};
    const QByteArray& id = packets[0];
    const QByteArray& comment = packets[1];
    if (id.startsWith("\x01vorbis") && comment.startsWith("\x03vorbis"))
        return vorbisCommentItems(QByteArrayView(comment).sliced(7));
    if (id.startsWith("OpusHead") && comment.startsWith("OpusTags"))
        return vorbisCommentItems(QByteArrayView(comment).sliced(8));
    if (id.startsWith("Speex   ")) return vorbisCommentItems(comment);
    if (id.startsWith("\x7F"
                      "FLAC") &&
        comment.size() >= 4 && (comment[0] & 0x7F) == 4)
        return vorbisCommentItems(QByteArrayView(comment).sliced(4));
    return {};
}

} // namespace auralens::raw
