#include "HiddenTag.h"

#include "FFmpegSupport.h"

#include <QFile>

#include <optional>

namespace auralens::ffmpeg {

namespace {

quint32 le32(QByteArrayView b, qsizetype at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(b[at + i]);
    return value;
}

quint64 be(QByteArrayView b, qsizetype at, int bytes) {
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | quint8(b[at + i]);
    return value;
}

void appendLe32(QByteArray& b, quint32 value) {
    for (int i = 0; i < 4; ++i, value >>= 8)
        b.append(char(value & 0xff));
}

void appendBe32(QByteArray& b, quint32 value) {
    for (int i = 3; i >= 0; --i)
        b.append(char((value >> (8 * i)) & 0xff));
}

// --- FLAC ---

constexpr quint8 streamInfoType = 0;
constexpr quint8 paddingType = 1;
constexpr quint8 commentType = 4;
constexpr qint64 streamInfoSize = 34;
// A comment FFmpeg keeps has a length field, a name, "=" and a value: at least 7 bytes. A smaller
// block cannot hold more than manyItems of them.
constexpr qint64 smallestCommentBlock = HiddenTag::manyItems * 7;
// The blocks of a stream are walked this far at most; a sound stream has a handful.
constexpr int mostBlocks = 1024;

void appendBlockHeader(QByteArray& b, quint8 type, bool last, qint64 size) {
    b.append(char(type | (last ? 0x80 : 0)));
    b.append(char((size >> 16) & 0xff)).append(char((size >> 8) & 0xff)).append(char(size & 0xff));
}

// The comments of a Vorbis comment block as FFmpeg walks them: a vendor string, a count, then that
// many length-prefixed comments. None when a length runs past the block.
struct Comments {
    QByteArrayView vendor;
    std::vector<QByteArrayView> items;
};

std::optional<Comments> parseComments(QByteArrayView body) {
    Comments parsed;
    if (body.size() < 8) return std::nullopt;
    const qint64 vendorLength = le32(body, 0);
    if (vendorLength > body.size() - 8) return std::nullopt;
    parsed.vendor = body.sliced(4, vendorLength);
    qint64 at = 4 + vendorLength;
    const qint64 count = le32(body, at);
    at += 4;
    // Every comment needs at least its length field: a count the block cannot hold is damage.
    if (count > (body.size() - at) / 4) return std::nullopt;
    parsed.items.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        if (body.size() - at < 4) return std::nullopt;
        const qint64 length = le32(body, at);
        at += 4;
        if (length > body.size() - at) return std::nullopt;
        parsed.items.push_back(body.sliced(at, length));
        at += length;
    }
    return parsed;
}

// --- MP4 ---

struct Atom {
    qint64 at = 0;   // the header's first byte
    qint64 body = 0; // the body's first byte
    qint64 end = 0;
    QByteArray type;
};

// The atom at `at` inside a parent that ends at `end`; none when its size runs past it.
std::optional<Atom> atomAt(QFile& file, qint64 at, qint64 end) {
    if (end - at < 8 || !file.seek(at)) return std::nullopt;
    const QByteArray header = file.read(16);
    if (header.size() < 8) return std::nullopt;
    Atom atom{at, at + 8, 0, header.mid(4, 4)};
    quint64 size = be(header, 0, 4);
    if (size == 1) {
        if (header.size() < 16) return std::nullopt;
        size = be(header, 8, 8);
        atom.body = at + 16;
    } else if (size == 0) {
        size = quint64(end - at);
    }
    if (size < quint64(atom.body - at) || size > quint64(end - at)) return std::nullopt;
    atom.end = at + qint64(size);
    return atom;
}

std::optional<Atom> child(QFile& file, qint64 from, qint64 end, QByteArrayView type) {
    for (int n = 0; n < mostBlocks && from < end; ++n) {
        const std::optional<Atom> atom = atomAt(file, from, end);
        if (!atom) return std::nullopt;
        if (atom->type == type) return atom;
        from = atom->end;
    }
    return std::nullopt;
}

QByteArray atomBytes(QByteArrayView type, const QByteArray& body) {
    QByteArray bytes;
    appendBe32(bytes, quint32(8 + body.size()));
    bytes.append(type).append(body);
    return bytes;
}

} // namespace

HiddenTag HiddenTag::flacComments(const QString& path, qint64 streamStart) {
    HiddenTag result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(streamStart) || file.read(4) != "fLaC") return result;
    QByteArray streamInfo;
    qint64 at = streamStart + 4;
    for (int block = 0; block < mostBlocks; ++block) {
        const QByteArray header = file.read(4);
        if (header.size() < 4) return result;
        const quint8 type = quint8(header[0]) & 0x7f;
        const bool last = quint8(header[0]) & 0x80;
        const qint64 size = qint64(be(header, 1, 3));
        if (block == 0) {
            if (type != streamInfoType || size != streamInfoSize) return result;
            streamInfo = file.read(streamInfoSize);
            if (streamInfo.size() != streamInfoSize) return result;
        } else if (type == commentType) {
            // The demuxer reads the first comment block only; so does this.
            if (size < smallestCommentBlock) return result;
            const QByteArray body = file.read(size);
            if (body.size() != size) return result;
            const std::optional<Comments> comments = parseComments(body);
            if (!comments || comments->items.size() <= size_t(manyItems)) return result;
            result.patchAt = at;
            result.patch = QByteArray(1, char((quint8(header[0]) & 0x80) | paddingType));
            result.items = int(comments->items.size());
            result.demuxer = "flac";
            // Repeated fields are joined with ";", also across pieces.
            result.repeated = Repeated::joined;
            for (size_t first = 0; first < comments->items.size(); first += itemsPerPiece) {
                const size_t end = std::min(comments->items.size(), first + itemsPerPiece);
                QByteArray block;
                appendLe32(block, quint32(comments->vendor.size()));
                block.append(comments->vendor);
                appendLe32(block, quint32(end - first));
                for (size_t i = first; i < end; ++i) {
                    appendLe32(block, quint32(comments->items[i].size()));
                    block.append(comments->items[i]);
                }
                QByteArray piece("fLaC");
                appendBlockHeader(piece, streamInfoType, false, streamInfoSize);
                piece.append(streamInfo);
                appendBlockHeader(piece, commentType, true, block.size());
                piece.append(block);
                result.pieces.push_back(std::move(piece));
            }
            return result;
        } else if (!file.seek(at + 4 + size)) {
            return result;
        }
        at += 4 + size;
        if (last) return result;
    }
    return result;
}

HiddenTag HiddenTag::mp4Items(const QString& path) {
    HiddenTag result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return result;
    const qint64 size = file.size();
    // A quick look first: every MP4 starts with an atom whose type is printable.
    const std::optional<Atom> first = atomAt(file, 0, size);
    if (!first || (first->type != "ftyp" && first->type != "moov" && first->type != "free" &&
                   first->type != "mdat" && first->type != "wide"))
        return result;
    const std::optional<Atom> moov = child(file, 0, size, "moov");
    if (!moov) return result;
    const std::optional<Atom> udta = child(file, moov->body, moov->end, "udta");
    if (!udta) return result;
    const std::optional<Atom> meta = child(file, udta->body, udta->end, "meta");
    // meta is a full atom: a version and flags before its children.
    if (!meta || meta->end - meta->body < 4) return result;
    const std::optional<Atom> handler = child(file, meta->body + 4, meta->end, "hdlr");
    const std::optional<Atom> list = child(file, meta->body + 4, meta->end, "ilst");
    if (!handler || !list || list->end - list->body < manyItems * 8) return result;
    if (!file.seek(handler->at)) return result;
    const QByteArray handlerBytes = file.read(handler->end - handler->at);
    std::vector<std::pair<qint64, qint64>> items; // each item's bytes in the file
    for (qint64 at = list->body; at < list->end;) {
        const std::optional<Atom> item = atomAt(file, at, list->end);
        if (!item) return result;
        items.emplace_back(item->at, item->end);
        at = item->end;
    }
    if (items.size() <= size_t(manyItems)) return result;
    result.patchAt = list->at + 4; // the type, after the 32-bit size
    result.patch = "free";
    result.items = int(items.size());
    result.demuxer = "mov";
    // FFmpeg's MP4 reader sets each item's key anew: the last value wins.
    result.repeated = Repeated::lastWins;
    for (size_t firstItem = 0; firstItem < items.size(); firstItem += itemsPerPiece) {
        const size_t end = std::min(items.size(), firstItem + itemsPerPiece);
        if (!file.seek(items[firstItem].first)) return HiddenTag{};
        const QByteArray listBody = file.read(items[end - 1].second - items[firstItem].first);
        QByteArray metaBody(4, '\0');
        metaBody.append(handlerBytes).append(atomBytes("ilst", listBody));
        // An empty track first: FFmpeg reads freeform items only once a stream exists.
        result.pieces.push_back(
            atomBytes("moov", atomBytes("trak", {}) + atomBytes("udta", atomBytes("meta", metaBody))));
    }
    return result;
}

} // namespace auralens::ffmpeg
