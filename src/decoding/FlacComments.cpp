#include "FlacComments.h"

#include "FFmpegSupport.h"

#include <QFile>

namespace auralens::ffmpeg {

namespace {

constexpr quint8 streamInfoType = 0;
constexpr quint8 paddingType = 1;
constexpr quint8 commentType = 4;
constexpr qint64 streamInfoSize = 34;
// A comment FFmpeg keeps has a length field, a name, "=" and a value: at least 7 bytes. A smaller
// block cannot hold more than manyComments of them.
constexpr qint64 smallestLooked = FlacComments::manyComments * 7;
// The blocks of a stream are walked this far at most; a sound stream has a handful.
constexpr int mostBlocks = 1024;

quint32 le32(QByteArrayView b, qsizetype at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(b[at + i]);
    return value;
}

void appendLe32(QByteArray& b, quint32 value) {
    for (int i = 0; i < 4; ++i, value >>= 8)
        b.append(char(value & 0xff));
}

void appendBlockHeader(QByteArray& b, quint8 type, bool last, qint64 size) {
    b.append(char(type | (last ? 0x80 : 0)));
    b.append(char((size >> 16) & 0xff)).append(char((size >> 8) & 0xff)).append(char(size & 0xff));
}

// The comments of a Vorbis comment block as FFmpeg walks them: a vendor string, a count, then that
// many length-prefixed comments. Empty when a length runs past the block.
struct Parsed {
    QByteArrayView vendor;
    std::vector<QByteArrayView> comments;
};

std::optional<Parsed> parse(QByteArrayView body) {
    Parsed parsed;
    if (body.size() < 8) return std::nullopt;
    const qint64 vendorLength = le32(body, 0);
    if (vendorLength > body.size() - 8) return std::nullopt;
    parsed.vendor = body.sliced(4, vendorLength);
    qint64 at = 4 + vendorLength;
    const qint64 count = le32(body, at);
    at += 4;
    // Every comment needs at least its length field: a count the block cannot hold is damage.
    if (count > (body.size() - at) / 4) return std::nullopt;
    parsed.comments.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        if (body.size() - at < 4) return std::nullopt;
        const qint64 length = le32(body, at);
        at += 4;
        if (length > body.size() - at) return std::nullopt;
        parsed.comments.push_back(body.sliced(at, length));
        at += length;
    }
    return parsed;
}

} // namespace

FlacComments FlacComments::find(const QString& path, qint64 streamStart) {
    FlacComments result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(streamStart) || file.read(4) != "fLaC") return result;
    QByteArray streamInfo;
    qint64 at = streamStart + 4;
    for (int block = 0; block < mostBlocks; ++block) {
        const QByteArray header = file.read(4);
        if (header.size() < 4) return result;
        const quint8 type = quint8(header[0]) & 0x7f;
        const bool last = quint8(header[0]) & 0x80;
        const qint64 size = qint64(quint8(header[1])) << 16 | quint8(header[2]) << 8 | quint8(header[3]);
        if (block == 0) {
            if (type != streamInfoType || size != streamInfoSize) return result;
            streamInfo = file.read(streamInfoSize);
            if (streamInfo.size() != streamInfoSize) return result;
        } else if (type == commentType) {
            // The demuxer reads the first comment block only; so does this.
            if (size < smallestLooked) return result;
            const QByteArray body = file.read(size);
            if (body.size() != size) return result;
            const std::optional<Parsed> parsed = parse(body);
            if (!parsed || parsed->comments.size() <= size_t(manyComments)) return result;
            result.headerAt = at;
            result.shownAs = char((quint8(header[0]) & 0x80) | paddingType);
            result.comments = int(parsed->comments.size());
            for (size_t first = 0; first < parsed->comments.size(); first += commentsPerPiece) {
                const size_t end = std::min(parsed->comments.size(), first + commentsPerPiece);
                QByteArray comments;
                appendLe32(comments, quint32(parsed->vendor.size()));
                comments.append(parsed->vendor);
                appendLe32(comments, quint32(end - first));
                for (size_t i = first; i < end; ++i) {
                    appendLe32(comments, quint32(parsed->comments[i].size()));
                    comments.append(parsed->comments[i]);
                }
                QByteArray piece("fLaC");
                appendBlockHeader(piece, streamInfoType, false, streamInfoSize);
                piece.append(streamInfo);
                appendBlockHeader(piece, commentType, true, comments.size());
                piece.append(comments);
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

bool readPieces(const FlacComments& block, LeadingTags& into, InputInterrupt* interrupt) {
    SeenKeys seen;
    seen.reserve(block.comments);
    into.entries.reserve(size_t(block.comments));
    for (const QByteArray& piece : block.pieces) {
        if (interrupt && InputInterrupt::check(interrupt)) return false;
        readTagPiece(piece, "flac", into, seen, Repeated::joined);
    }
    into.read = true;
    return true;
}

} // namespace auralens::ffmpeg
