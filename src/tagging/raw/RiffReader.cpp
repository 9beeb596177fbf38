#include "RiffReader.h"

namespace auralens::raw {

std::optional<RiffLayout> readRiff(QByteArrayView file) {
    if (file.size() < 12) return std::nullopt;
    RiffLayout layout;
    if (file.startsWith("RIFF") && file.sliced(8, 4) == QByteArrayView("WAVE")) {
        layout.bigEndian = false;
    } else if (file.startsWith("FORM") &&
               (file.sliced(8, 4) == QByteArrayView("AIFF") || file.sliced(8, 4) == QByteArrayView("AIFC"))) {
        layout.bigEndian = true;
    } else {
        return std::nullopt;
    }
    layout.form = file.sliced(8, 4).toByteArray();
    layout.formSize = layout.bigEndian ? be32(file, 4) : le32(file, 4);
    const qint64 end = std::min<qint64>(file.size(), qint64(layout.formSize) + 8);
    qint64 pos = 12;
    while (pos + 8 <= end) {
        RiffChunk chunk;
        chunk.id = file.sliced(pos, 4).toByteArray();
        chunk.offset = pos;
        chunk.size = layout.bigEndian ? be32(file, pos + 4) : le32(file, pos + 4);
        if (pos + 8 + qint64(chunk.size) > file.size()) {
            layout.damaged = true;
            layout.chunks.push_back(chunk);
            break;
        }
        layout.chunks.push_back(chunk);
        pos += 8 + qint64(chunk.size) + (chunk.size & 1);
    }
    return layout;
}

int infoChunk(const RiffLayout& layout, QByteArrayView file) {
    for (size_t i = 0; i < layout.chunks.size(); ++i) {
        const auto& c = layout.chunks[i];
        if (c.id == "LIST" && c.size >= 4 && c.offset + 12 <= file.size() &&
            file.sliced(c.offset + 8, 4) == QByteArrayView("INFO"))
            return int(i);
    }
    return -1;
}

int id3Chunk(const RiffLayout& layout) {
    for (size_t i = 0; i < layout.chunks.size(); ++i)
        if (layout.chunks[i].id == "id3 " || layout.chunks[i].id == "ID3 ") return int(i);
    return -1;
}

RawItems infoItems(QByteArrayView data) {
    RawItems items;
    qsizetype pos = 0;
    while (pos + 8 <= data.size()) {
        const QByteArray id = data.sliced(pos, 4).toByteArray();
        const quint32 size = le32(data, pos + 4);
        if (qint64(size) > data.size() - pos - 8) break;
        QByteArray value = data.sliced(pos + 8, size).toByteArray();
        while (value.endsWith('\0'))
            value.chop(1);
        items.push_back({QString::fromLatin1(id), value});
        pos += 8 + qsizetype(size) + (size & 1);
    }
    return items;
}

RawItems infoItemsOfFile(QByteArrayView file) {
    const auto layout = readRiff(file);
    if (!layout || layout->bigEndian) return {};
    const int index = infoChunk(*layout, file);
    if (index < 0) return {};
    const auto& c = layout->chunks[size_t(index)];
    return infoItems(file.sliced(c.offset + 12, std::min<qint64>(c.size, file.size() - c.offset - 8) - 4));
}

} // namespace auralens::raw
