// An ID3v2 reader of our own, so that what a write kept can be checked without the library that
// wrote it. Versions 2.2, 2.3 and 2.4; tag and frame unsynchronisation, extended headers, footers,
// grouping, encryption, compression and data-length indicators.
#include "Id3v2Reader.h"

#include <QHash>
#include <QtEndian>

namespace auralens::raw {

namespace {

bool validId(QByteArrayView id) {
    for (const char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

const QHash<QByteArray, QByteArray>& v22Names() {
    static const QHash<QByteArray, QByteArray> names = {
        {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
        {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"},
        {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"},
        {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"},
        {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
        {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"},
        {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"},
        {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"},
        {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"},
        {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
        {"WPB", "WPUB"}, {"WXX", "WXXX"},
    };
    return names;
}

// A frame size of an ID3v2.4 tag: syncsafe by the standard, but some writers stored plain integers.
// The plain reading wins when only it lands on the next frame, padding or the end of the frames.
quint32 v24FrameSize(QByteArrayView body, qsizetype at, qsizetype end) {
    const quint32 safe = syncsafe(body, at + 4);
    const quint32 plain = be32(body, at + 4);
    if (safe == plain) return safe;
    auto landsWell = [&](quint64 size) {
        const quint64 next = quint64(at) + 10 + size;
        if (next == quint64(end)) return true;
        if (next + 4 > quint64(end)) return false;
        return body[qsizetype(next)] == 0 || validId(body.sliced(qsizetype(next), 4));
    };
    if (!landsWell(safe) && landsWell(plain)) return plain;
    return safe;
}

QByteArray inflated(QByteArrayView data, quint32 size) {
    if (size == 0 || size > (64u << 20)) return {};
    QByteArray prefixed;
    prefixed.reserve(data.size() + 4);
    prefixed.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    prefixed.append(data);
    return qUncompress(prefixed);
}

} // namespace

quint32 syncsafe(QByteArrayView b, qsizetype at) {
    quint32 v = 0;
    for (qsizetype i = 0; i < 4; ++i)
        v = v << 7 | (at + i < b.size() ? quint32(static_cast<unsigned char>(b[at + i]) & 0x7F) : 0);
    return v;
}

QByteArray syncsafeBytes(quint32 value) {
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i) {
        b[i] = char(value & 0x7F);
        value >>= 7;
    }
    return b;
}

QByteArray unsynchronised(QByteArrayView data) {
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
    }
    return out;
}

qint64 id3v2Size(QByteArrayView h) {
    if (h.size() < 10 || !h.startsWith("ID3")) return 0;
    const auto major = static_cast<unsigned char>(h[3]);
    if (major < 2 || major > 4 || static_cast<unsigned char>(h[4]) == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (static_cast<unsigned char>(h[i]) & 0x80) return 0;
    const bool footer = major == 4 && (static_cast<unsigned char>(h[5]) & 0x10);
    return 10 + qint64(syncsafe(h, 6)) + (footer ? 10 : 0);
}

std::optional<Id3v2Tag> readId3v2(QByteArrayView bytes) {
    const qint64 complete = id3v2Size(bytes);
    if (complete == 0) return std::nullopt;
    Id3v2Tag tag;
    tag.major = static_cast<unsigned char>(bytes[3]);
    tag.revision = static_cast<unsigned char>(bytes[4]);
    tag.flags = static_cast<unsigned char>(bytes[5]);
    tag.footer = tag.major == 4 && (tag.flags & 0x10);
    tag.size = complete;
    const qint64 bodySize = syncsafe(bytes, 6);
    if (complete > bytes.size()) tag.damaged = true;
    QByteArrayView stored = bytes.sliced(10, std::min<qint64>(bodySize, bytes.size() - 10));
    const bool tagUnsync = tag.flags & 0x80;

    // Before 2.4 unsynchronisation covers the whole tag; in 2.4 it is undone frame by frame.
    QByteArray decoded;
    if (tagUnsync && tag.major < 4) {
        decoded = unsynchronised(stored);
        stored = decoded;
    }
    qsizetype pos = 0;
    if (tag.major >= 3 && (tag.flags & 0x40)) {
        const qsizetype extended =
            tag.major == 3 ? qsizetype(be32(stored, 0)) + 4 : qsizetype(syncsafe(stored, 0));
        if (extended < 4 || extended > stored.size()) {
            tag.damaged = true;
            return tag;
        }
        pos = extended;
    }
    if (tag.major == 2 && (tag.flags & 0x40)) {
        // ID3v2.2 compression was never defined; nothing in such a tag can be read.
        tag.damaged = true;
        return tag;
    }
    const qsizetype end = stored.size();
    const qsizetype headerSize = tag.major == 2 ? 6 : 10;
    while (pos + headerSize <= end) {
        if (stored[pos] == 0) break; // padding
        Id3v2Frame frame;
        frame.id = stored.sliced(pos, headerSize == 6 ? 3 : 4).toByteArray();
        if (!validId(frame.id)) {
            tag.damaged = true;
            break;
        }
        quint32 size = 0;
        if (tag.major == 2)
            size = be32(stored, pos + 2) & 0xFFFFFF;
        else if (tag.major == 3)
            size = be32(stored, pos + 4);
        else
            size = v24FrameSize(stored, pos, end);
        if (tag.major >= 3) {
            frame.status = static_cast<unsigned char>(stored[pos + 8]);
            frame.format = static_cast<unsigned char>(stored[pos + 9]);
        }
        if (qint64(size) > end - pos - headerSize) {
            tag.damaged = true;
            break;
        }
        QByteArrayView data = stored.sliced(pos + headerSize, size);
        pos += headerSize + qsizetype(size);

        bool compressed = false;
        bool encrypted = false;
        quint32 inflatedSize = 0;
        qsizetype extra = 0;
        if (tag.major == 3) {
            compressed = frame.format & 0x80;
            encrypted = frame.format & 0x40;
            if (compressed) {
                inflatedSize = be32(data, 0);
                extra += 4;
            }
            if (encrypted) extra += 1;
            if (frame.format & 0x20) extra += 1;
        } else if (tag.major == 4) {
            compressed = frame.format & 0x08;
            encrypted = frame.format & 0x04;
            if (frame.format & 0x40) extra += 1;
            if (encrypted) extra += 1;
            if (frame.format & 0x01) {
                inflatedSize = syncsafe(data, extra);
                extra += 4;
            }
        }
        if (extra > data.size()) {
            tag.damaged = true;
            break;
        }
        frame.extras = data.first(extra).toByteArray();
        data = data.sliced(extra);
        const bool frameUnsync = tag.major == 4 && ((frame.format & 0x02) || tagUnsync);
        frame.payload = frameUnsync ? unsynchronised(data) : data.toByteArray();
        frame.content = frame.payload;
        if (encrypted) {
            frame.opaque = true;
        } else if (compressed) {
            const QByteArray plain = inflated(frame.payload, inflatedSize);
            if (plain.isEmpty() && inflatedSize != 0)
                frame.opaque = true;
            else
                frame.content = plain;
        }
        tag.frames.push_back(std::move(frame));
    }
    return tag;
}

QByteArray canonicalFrameId(const QByteArray& id) {
    if (id.size() != 3) return id;
    return v22Names().value(id);
}

QByteArray canonicalContent(const Id3v2Frame& frame) {
    if (frame.id != "PIC" || frame.content.size() < 5) return frame.content;
    // PIC: encoding, a three-letter image format, then what APIC has after its MIME type.
    const QByteArray format = frame.content.mid(1, 3).toUpper();
    QByteArray mime = format == "JPG" ? QByteArray("image/jpeg") : "image/" + format.toLower();
    if (format == "-->") mime = "-->";
    return frame.content.left(1) + mime + '\0' + frame.content.mid(4);
}

RawItems id3v2Items(const Id3v2Tag& tag) {
    RawItems items;
    for (const auto& frame : tag.frames) {
        const QByteArray id = canonicalFrameId(frame.id);
        items.push_back({QString::fromLatin1(id.isEmpty() ? frame.id : id), canonicalContent(frame)});
    }
    return items;
}

RawItems id3v2Items(QByteArrayView bytes) {
    const auto tag = readId3v2(bytes);
    return tag ? id3v2Items(*tag) : RawItems();
}

} // namespace auralens::raw
