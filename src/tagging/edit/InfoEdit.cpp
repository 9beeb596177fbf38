#include "InfoEdit.h"

#include <QHash>

#include <algorithm>

namespace auralens::edit {

namespace {
QByteArray trimmed(QByteArray data) {
    while (data.endsWith('\0'))
        data.chop(1);
    return data;
}
} // namespace

InfoEdit::InfoEdit(QByteArrayView data) {
    qsizetype pos = 0;
    while (pos + 8 <= data.size()) {
        const quint32 size = raw::le32(data, pos + 4);
        if (qint64(size) > data.size() - pos - 8) break;
        chunks_.push_back(
            {data.sliced(pos, 4).toByteArray(), data.sliced(pos + 8, size).toByteArray(), true});
        pos += 8 + qsizetype(size) + (size & 1);
    }
}

raw::RawItems InfoEdit::items() const {
    raw::RawItems list;
    for (const auto& c : chunks_)
        list.push_back({QString::fromLatin1(c.id), trimmed(c.data)});
    return list;
}

void InfoEdit::setChunk(const QByteArray& id, const QString& value, bool addWhenMissing) {
    written_ << QString::fromLatin1(id);
    bool done = false;
    for (size_t i = 0; i < chunks_.size();) {
        Chunk& c = chunks_[i];
        if (c.id != id) {
            ++i;
            continue;
        }
        if (c.original) removed_.push_back({QString::fromLatin1(c.id), trimmed(c.data)});
        if (!done && !value.isEmpty()) {
            c.data = value.toUtf8() + '\0';
            c.original = false;
            done = true;
            ++i;
        } else {
            chunks_.erase(chunks_.begin() + qsizetype(i));
        }
    }
    if (!done && addWhenMissing && !value.isEmpty()) chunks_.push_back({id, value.toUtf8() + '\0', false});
}

bool InfoEdit::set(const QString& key, const QString& value) {
    static const QHash<QString, QByteArray> ids = {
        {QStringLiteral("TITLE"), "INAM"},     {QStringLiteral("ARTIST"), "IART"},
        {QStringLiteral("ALBUM"), "IPRD"},     {QStringLiteral("DATE"), "ICRD"},
        {QStringLiteral("GENRE"), "IGNR"},     {QStringLiteral("COMMENT"), "ICMT"},
        {QStringLiteral("COPYRIGHT"), "ICOP"}, {QStringLiteral("ENCODEDBY"), "ITCH"},
        {QStringLiteral("ENCODING"), "ISFT"},  {QStringLiteral("LANGUAGE"), "ILNG"},
    };
    if (key == u"TRACKNUMBER") {
        const bool itrk =
            std::any_of(chunks_.begin(), chunks_.end(), [](const Chunk& c) { return c.id == "ITRK"; });
        setChunk("IPRT", value, true);
        if (itrk) setChunk("ITRK", value, false);
        return true;
    }
    const QString k = key == u"YEAR" ? QStringLiteral("DATE") : key;
    if (!ids.contains(k)) return false;
    setChunk(ids.value(k), value, true);
    return true;
}

QByteArray InfoEdit::render() const {
    QByteArray out("INFO");
    for (const auto& c : chunks_) {
        const quint32 size = quint32(c.data.size());
        out += c.id;
        out.append(char(size)).append(char(size >> 8)).append(char(size >> 16)).append(char(size >> 24));
        out += c.data;
        if (size & 1) out.append('\0');
    }
    return out;
}

} // namespace auralens::edit
