#pragma once

#include "tagging/edit/PictureAccess.h"
#include "tagging/raw/Id3v2Reader.h"

#include <QStringList>

#include <optional>

namespace auralens::edit {

// A surgical edit of one ID3v2 tag: the frames of the edited key change, every other frame is
// written back byte for byte (its data as stored, once any unsynchronisation is undone). ID3v2.4
// stays 2.4; 2.2 (converted frame by frame) and 2.3 are written as 2.3. The footer and extended
// header are not written again: they hold no item, and a leading tag needs neither.
class Id3v2Edit {
public:
    // None when the tag cannot be rewritten without loss: damaged, or an ID3v2.2 frame with no
    // ID3v2.3 counterpart.
    static std::optional<Id3v2Edit> from(const raw::Id3v2Tag& tag);
    static Id3v2Edit created();

    int major() const { return major_; }

    // Sets (or, with an empty value, removes) one property key ("TITLE", "DATE", "COMMENT", …).
    // Several frames of one kind (comments or lyrics in several languages, TXXX frames whose
    // descriptions differ only in case) are distinct items: the first, which readers show, is the
    // one replaced or removed, the others stay. Repeated frames of one text id are one value and are
    // replaced together.
    void set(const QString& key, const QString& value);
    // The key's values in this tag (for filling another tag), as readers see them.
    PictureAccess::PictureList pictures() const;
    // Makes the tag's pictures the given list, in that order, at the place of the first picture:
    // pictures already in the tag keep their frames byte for byte.
    void setPictures(const PictureAccess::PictureList& target);

    bool isEmpty() const { return frames_.empty(); }
    // Items of the tag as read that the edits removed or replaced.
    const raw::RawItems& removed() const { return removed_; }
    // Ids of the frames the edits wrote.
    const QStringList& written() const { return written_; }
    bool changed() const { return changed_; }
    // The frames' canonical items, as the tag will be written.
    raw::RawItems items() const;

    // The whole tag. When it fits into `room` bytes (the space the old tag took), it is padded to
    // exactly that, so nothing after it moves; otherwise it gets 1 KiB of padding. Empty when the
    // tag has no frame left.
    QByteArray render(qint64 room) const;

private:
    struct Frame {
        QByteArray id;
        quint8 status = 0;
        quint8 format = 0;
        QByteArray extras;
        QByteArray payload;
        QByteArray content; // what the frame means (decompressed); equals payload for new frames
        bool original = false;
    };
    void drop(size_t index);
    void replace(size_t index, QByteArray content);
    void add(const QByteArray& id, QByteArray content);
    QByteArray text(const QString& value) const;
    void setText(const QByteArray& id, const QString& value);
    void setDescribed(const QByteArray& id, const QString& description, bool exactDescription,
                      const QString& value);
    void setDate(const QString& value);

    int major_ = 3;
    std::vector<Frame> frames_;
    raw::RawItems removed_;
    QStringList written_;
    bool changed_ = false;
};

// Text of an ID3v2 text-encoded field: encoding byte 0–3.
QString decodeId3Text(char encoding, QByteArrayView bytes);

} // namespace auralens::edit
