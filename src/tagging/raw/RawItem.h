#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace auralens::raw {

// One item of a tag as the file stores it, read without TagLib: an ID3v2 frame, an APE item, a
// Vorbis comment field, an MP4 ilst atom, an ASF attribute, a RIFF INFO chunk, a picture block.
// `id` names the item the way its format does (frame id, field name, atom name …); `value` is the
// item's content in a canonical form, so that two items are the same value exactly when their
// values are equal bytes.
struct RawItem {
    QString id;
    QByteArray value;

    bool operator==(const RawItem& other) const { return id == other.id && value == other.value; }
    bool operator<(const RawItem& other) const {
        return id != other.id ? id < other.id : value < other.value;
    }
};

using RawItems = std::vector<RawItem>;

// One tag of a file: its kind (the writer's names: "ID3v2", "ID3v1", "APE", "INFO", "Xiph", "MP4",
// "ASF") and its items in file order.
struct RawTag {
    QString kind;
    RawItems items;
};

using RawTags = std::vector<RawTag>;

// The items of `before` missing from `after` (counted: an item present twice before and once after
// is missing once), in the order of `before`.
RawItems missingItems(const RawItems& before, const RawItems& after);

// Big- and little-endian integers from a byte view; 0 past its end.
quint32 be32(QByteArrayView b, qsizetype at);
quint32 le32(QByteArrayView b, qsizetype at);
quint16 le16(QByteArrayView b, qsizetype at);
quint64 le64(QByteArrayView b, qsizetype at);
quint64 be64(QByteArrayView b, qsizetype at);

} // namespace auralens::raw
