#pragma once

#include "RawItem.h"

#include <optional>

namespace auralens::raw {

struct Mp4Atom {
    QByteArray name;
    qint64 offset = 0; // of the atom header
    qint64 size = 0;   // the whole atom, header included
    qint64 header = 8; // 8, or 16 with a 64-bit size
};

// The atoms from moov down to ilst (moov, udta, meta, ilst), each with its place in the file; none
// when the file has no ilst. Also the file's top-level atoms.
struct Mp4Path {
    std::vector<Mp4Atom> top;
    std::vector<Mp4Atom> path; // moov [, udta [, meta [, ilst]]]
};
std::optional<Mp4Path> readMp4Path(QByteArrayView file);

// The children of an ilst atom's body.
std::vector<Mp4Atom> mp4Children(QByteArrayView file, qint64 begin, qint64 end);

// The ilst children: id = the atom name ("©nam", "trkn", "covr" …; freeform atoms as
// "----:MEAN:NAME"), value = the atom's body as stored.
RawItems mp4Items(QByteArrayView file);

// The id of one ilst child atom given its bytes (header included).
QString mp4ItemId(QByteArrayView atom);

} // namespace auralens::raw
