/*
 * Swaps ready-made tag bytes into an open TagLib file: ID3v2 at the front, ID3v1 at the back, or
 * one chunk of a RIFF WAVE or AIFF form. Each call reads the layout from the file again and keeps
 * nothing for the next one, since an edit moves what lies behind it. For chunks, the form header
 * gives byte order and end, a walk over the chunk headers gives the place, and the form's size
 * field is rewritten last.
 */
#include "FileRegions.h"

#include "tagging/raw/Id3v2Reader.h"
#include "tagging/raw/RawItem.h"

#include <taglib/tfile.h>

#include <optional>

namespace auralens::edit::FileRegions {

namespace {

QByteArray read(TagLib::File& file, qint64 offset, qint64 length) {
    file.seek(long(offset), TagLib::File::Beginning);
    const TagLib::ByteVector v = file.readBlock((unsigned long)(length));
    return QByteArray(v.data(), qsizetype(v.size()));
}

TagLib::ByteVector vector(const QByteArray& b) {
    return TagLib::ByteVector(b.constData(), unsigned(b.size()));
}

struct Form {
    bool bigEndian = false;
    quint32 size = 0;
    qint64 end = 0;
};

std::optional<Form> form(TagLib::File& file) {
    const QByteArray head = read(file, 0, 12);
    if (head.size() < 12) return std::nullopt;
    Form f;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        f.bigEndian = false;
    else if (head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC"))
        f.bigEndian = true;
    else
        return std::nullopt;
    f.size = f.bigEndian ? raw::be32(head, 4) : raw::le32(head, 4);
    // The size leaves out the 8 bytes of id and size field: a size of 36 ends the form at 44. The
    // file length caps it, so the walk in find() stops at the real end.
    f.end = std::min<qint64>(qint64(f.size) + 8, file.length());
    return f;
}

QByteArray sizeBytes(quint32 size, bool bigEndian) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[bigEndian ? 3 - i : i] = char(size >> (8 * i));
    return b;
}

struct Found {
    qint64 offset = -1;
    quint32 size = 0;
};

Found find(TagLib::File& file, const Form& f, Chunk which) {
    qint64 pos = 12;
    while (pos + 8 <= f.end) {
        // Twelve bytes reach past the 8-byte header to the list type, which tells an INFO list
        // from other LIST chunks.
        const QByteArray header = read(file, pos, 12);
        if (header.size() < 8) break;
        const quint32 size = f.bigEndian ? raw::be32(header, 4) : raw::le32(header, 4);
        const QByteArray id = header.left(4);
        const bool match = which == Chunk::id3 ? (id == "id3 " || id == "ID3 ")
                                               : (id == "LIST" && header.mid(8, 4) == "INFO");
        if (match) return {pos, size};
        // An odd chunk is followed by a pad byte that its size leaves out: 5 data bytes in a chunk
        // at 12 put the next header at 12 + 8 + 5 + 1 = 26.
        pos += 8 + qint64(size) + (size & 1);
    }
    return {};
}

} // namespace

qint64 leadingId3v2Size(TagLib::File& file) {
    return raw::id3v2Size(read(file, 0, 10));
}

bool replaceLeadingId3v2(TagLib::File& file, const QByteArray& tag) {
    const qint64 old = leadingId3v2Size(file);
    if (tag.isEmpty()) {
        if (old > 0) file.removeBlock(0, (unsigned long)(old));
        return true;
    }
    file.insert(vector(tag), 0, (unsigned long)(old));
    return true;
}

bool replaceId3v1(TagLib::File& file, const QByteArray& block) {
    const long length = file.length();
    if (length < 128 || block.size() != 128) return false;
    if (!read(file, length - 128, 3).startsWith("TAG")) return false;
    file.seek(length - 128, TagLib::File::Beginning);
    file.writeBlock(vector(block));
    return true;
}

qint64 chunkSize(TagLib::File& file, Chunk which) {
    const auto f = form(file);
    if (!f) return 0;
    const Found found = find(file, *f, which);
    return found.offset < 0 ? 0 : qint64(found.size);
}

bool replaceChunk(TagLib::File& file, Chunk which, const QByteArray& data) {
    const auto f = form(file);
    if (!f) return false;
    const Found found = find(file, *f, which);
    QByteArray chunk;
    if (!data.isEmpty()) {
        chunk = which == Chunk::id3 ? QByteArray(f->bigEndian ? "ID3 " : "id3 ") : QByteArray("LIST");
        chunk += sizeBytes(quint32(data.size()), f->bigEndian);
        chunk += data;
        if (data.size() & 1) chunk.append('\0');
    }
    qint64 oldTotal = 0;
    qint64 at = f->end;
    if (found.offset >= 0) {
        at = found.offset;
        oldTotal = 8 + qint64(found.size);
        // An odd chunk that ends the file may lack its pad byte, so it is counted only when it is
        // there.
        if ((found.size & 1) && at + oldTotal < file.length()) ++oldTotal;
    } else if (data.isEmpty()) {
        return true;
    }
    const qint64 delta = qint64(chunk.size()) - oldTotal;
    // Checked before the first write, so a refusal leaves the file untouched. The new size must
    // fit 32 bits and still cover the 4-byte form type.
    if (qint64(f->size) + delta > 0xFFFFFFFFll || qint64(f->size) + delta < 4) return false;
    if (chunk.isEmpty())
        file.removeBlock((unsigned long)(at), (unsigned long)(oldTotal));
    else
        file.insert(vector(chunk), (unsigned long)(at), (unsigned long)(oldTotal));
    // The size field lies ahead of the chunks, so the edit above has not moved it.
    file.seek(4, TagLib::File::Beginning);
    file.writeBlock(vector(sizeBytes(quint32(qint64(f->size) + delta), f->bigEndian)));
    return true;
}

} // namespace auralens::edit::FileRegions
