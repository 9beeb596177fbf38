#pragma once

#include "tagging/raw/RawItem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace auralens::edit {

// A surgical edit of a RIFF INFO list: the chunks of the edited key change, every other chunk is
// written back byte for byte. Texts are written as UTF-8 with a terminating NUL. The track number
// goes to IPRT and to ITRK where the file has one, so that every reader sees the same number.
class InfoEdit {
public:
    // The list's data after "INFO"; empty for a new list.
    explicit InfoEdit(QByteArrayView data = {});
    // False when INFO has no chunk for the key.
    bool set(const QString& key, const QString& value);
    bool isEmpty() const { return chunks_.empty(); }
    const raw::RawItems& removed() const { return removed_; }
    const QStringList& written() const { return written_; }
    // "INFO" and the chunks: the data of a LIST chunk.
    QByteArray render() const;
    raw::RawItems items() const;

private:
    struct Chunk {
        QByteArray id;
        QByteArray data; // as stored, without the pad byte
        bool original = false;
    };
    void setChunk(const QByteArray& id, const QString& value, bool addWhenMissing);
    std::vector<Chunk> chunks_;
    raw::RawItems removed_;
    QStringList written_;
};

} // namespace auralens::edit
