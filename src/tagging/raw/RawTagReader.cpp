#include "RawTagReader.h"

#include "AsfReader.h"
#include "EndTagReader.h"
#include "Id3v2Reader.h"
#include "Mp4Reader.h"
#include "RiffReader.h"
#include "VorbisReader.h"

#include <QFile>

#include <optional>

namespace auralens::raw {

RawTags readRawTags(QByteArrayView file) {
    RawTags tags;
    if (const auto riff = readRiff(file)) {
        const int id3 = id3Chunk(*riff);
        if (id3 >= 0) {
            const auto& c = riff->chunks[size_t(id3)];
            tags.push_back({QStringLiteral("ID3v2"),
                            id3v2Items(file.sliced(c.offset + 8,
                                                   std::min<qint64>(c.size, file.size() - c.offset - 8)))});
        }
        if (!riff->bigEndian && infoChunk(*riff, file) >= 0)
            tags.push_back({QStringLiteral("INFO"), infoItemsOfFile(file)});
        return tags;
    }
    if (id3v2Size(file) > 0) tags.push_back({QStringLiteral("ID3v2"), id3v2Items(file)});
    const qsizetype afterId3 = qsizetype(std::min<qint64>(id3v2Size(file), file.size()));
    if (afterId3 <= file.size() && file.sliced(afterId3).startsWith("fLaC"))
        tags.push_back({QStringLiteral("Xiph"), flacItems(file)});
    if (file.startsWith("OggS")) tags.push_back({QStringLiteral("Xiph"), oggItems(file)});
    if (file.size() >= 8 && file.sliced(4, 4) == QByteArrayView("ftyp"))
        tags.push_back({QStringLiteral("MP4"), mp4Items(file)});
    if (file.startsWith(QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c")))
        tags.push_back({QStringLiteral("ASF"), asfItems(file)});
    const RawItems ape = apeItems(file);
    qsizetype footer = file.size() - 32 - (hasId3v1(file) ? 128 : 0);
    if (footer >= 0 && file.sliced(footer).startsWith("APETAGEX"))
        tags.push_back({QStringLiteral("APE"), ape});
    if (hasId3v1(file)) tags.push_back({QStringLiteral("ID3v1"), id3v1Items(file)});
    return tags;
}

bool withFileBytes(const QString& path, FileAccess access,
                   const std::function<void(QByteArrayView bytes)>& read) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (f.size() == 0) {
        read(QByteArrayView());
        return true;
    }
    if (uchar* mapped = access == FileAccess::mapped ? f.map(0, f.size()) : nullptr) {
        read(QByteArrayView(reinterpret_cast<const char*>(mapped), f.size()));
        f.unmap(mapped);
        return true;
    }
    const QByteArray bytes = f.readAll();
    read(QByteArrayView(bytes));
    return true;
}

std::optional<RawTags> readRawTags(const QString& path, FileAccess access) {
    RawTags tags;
    if (!withFileBytes(path, access, [&](QByteArrayView bytes) { tags = readRawTags(bytes); }))
        return std::nullopt;
    return tags;
}

const RawTag* findKind(const RawTags& tags, const QString& kind) {
    for (const auto& t : tags)
        if (t.kind == kind) return &t;
    return nullptr;
}

} // namespace auralens::raw
