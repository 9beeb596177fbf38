#include "RawItem.h"

#include <algorithm>

#include <QHashFunctions>

#include <unordered_map>

namespace auralens::raw {

RawItems missingItems(const RawItems& before, const RawItems& after) {
    // Counted in a hash: a tag of 100,000 items is compared in linear time.
    struct Hash {
        size_t operator()(const RawItem* item) const { return qHashMulti(0, item->id, item->value); }
    };
    struct Equal {
        bool operator()(const RawItem* a, const RawItem* b) const { return *a == *b; }
    };
    std::unordered_map<const RawItem*, size_t, Hash, Equal> left;
    left.reserve(after.size());
    for (const auto& item : after)
        ++left[&item];
    RawItems missing;
    for (const auto& item : before) {
        const auto found = left.find(&item);
        if (found != left.end() && found->second > 0)
            --found->second;
        else
            missing.push_back(item);
    }
    return missing;
}

namespace {
quint64 byte(QByteArrayView b, qsizetype at) {
    return at >= 0 && at < b.size() ? quint64(static_cast<unsigned char>(b[at])) : 0;
}
} // namespace

quint32 be32(QByteArrayView b, qsizetype at) {
    return quint32(byte(b, at) << 24 | byte(b, at + 1) << 16 | byte(b, at + 2) << 8 | byte(b, at + 3));
}
quint32 le32(QByteArrayView b, qsizetype at) {
    return quint32(byte(b, at) | byte(b, at + 1) << 8 | byte(b, at + 2) << 16 | byte(b, at + 3) << 24);
}
quint16 le16(QByteArrayView b, qsizetype at) {
    return quint16(byte(b, at) | byte(b, at + 1) << 8);
}
quint64 le64(QByteArrayView b, qsizetype at) {
    return quint64(le32(b, at)) | quint64(le32(b, at + 4)) << 32;
}
quint64 be64(QByteArrayView b, qsizetype at) {
    return quint64(be32(b, at)) << 32 | quint64(be32(b, at + 4));
}

} // namespace auralens::raw
