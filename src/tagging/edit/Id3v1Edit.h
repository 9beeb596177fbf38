#pragma once

#include <QByteArray>
#include <QString>

namespace auralens::edit {

// The best Latin-1 form of a text for a field of `bytes` bytes: accented letters outside Latin-1
// lose their accents, typographic dashes and quotes become ASCII, anything else unrepresentable
// becomes "?", and the text is cut to the field. Empty when no letter or digit of the text survives
// (then the field keeps its old value).
QByteArray latin1Form(const QString& text, int bytes);

// Edits the 128-byte ID3v1 block of a file in place. Fields the new value cannot be shown in keep
// their old bytes; the comment is not cut to make room for a track number.
class Id3v1Edit {
public:
    explicit Id3v1Edit(QByteArray block) : block_(std::move(block)) {}
    // False when ID3v1 has no field for the key.
    bool set(const QString& key, const QString& value);
    const QByteArray& block() const { return block_; }

private:
    void setField(int offset, int size, const QString& value);
    QByteArray block_;
};

} // namespace auralens::edit
