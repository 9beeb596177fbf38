#include "Mp4Reader.h"

#include <algorithm>

namespace auralens::raw {

std::vector<Mp4Atom> mp4Children(QByteArrayView file, qint64 begin, qint64 end) {
    std::vector<Mp4Atom> atoms;
    qint64 pos = begin;
    end = std::min<qint64>(end, file.size());
    while (pos + 8 <= end) {
        Mp4Atom atom;
        atom.offset = pos;
        atom.name = file.sliced(pos + 4, 4).toByteArray();
        quint64 size = be32(file, pos);
        if (size == 1) {
            size = be64(file, pos + 8);
            atom.header = 16;
        } else if (size == 0) {
            size = quint64(end - pos);
        }
        if (size < quint64(atom.header) || size > quint64(end - pos)) break;
        atom.size = qint64(size);
        atoms.push_back(atom);
        pos += atom.size;
    }
    return atoms;
}

std::optional<Mp4Path> readMp4Path(QByteArrayView file) {
    if (file.size() < 8 || file.sliced(4, 4) != QByteArrayView("ftyp")) return std::nullopt;
    Mp4Path result;
    result.top = mp4Children(file, 0, file.size());
    const char* names[] = {"moov", "udta", "meta", "ilst"};
    std::vector<Mp4Atom> level = result.top;
    for (const char* name : names) {
        const auto found =
            std::find_if(level.begin(), level.end(), [&](const Mp4Atom& a) { return a.name == name; });
        if (found == level.end()) break;
        result.path.push_back(*found);
        qint64 body = found->offset + found->header;
        if (found->name == "meta") body += 4; // version and flags
        level = mp4Children(file, body, found->offset + found->size);
    }
    return result;
}

QString mp4ItemId(QByteArrayView atom) {
    const QByteArray name = atom.sliced(4, 4).toByteArray();
    if (name != "----") return QString::fromLatin1(name);
    QString id = QStringLiteral("----");
    for (const auto& child : mp4Children(atom, 8, atom.size())) {
        if ((child.name != "mean" && child.name != "name") || child.size < 12) continue;
        id += u':' + QString::fromUtf8(atom.sliced(child.offset + 12, child.size - 12));
    }
    return id;
}

RawItems mp4Items(QByteArrayView file) {
    RawItems items;
    const auto path = readMp4Path(file);
    if (!path || path->path.size() < 4) return items;
    const Mp4Atom& ilst = path->path.back();
    for (const auto& child : mp4Children(file, ilst.offset + ilst.header, ilst.offset + ilst.size)) {
        const QByteArrayView atom = file.sliced(child.offset, child.size);
        items.push_back({mp4ItemId(atom), atom.sliced(child.header).toByteArray()});
    }
    return items;
}

} // namespace auralens::raw
