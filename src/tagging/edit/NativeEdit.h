#pragma once

#include <QString>
#include <QStringList>

#include "tagging/raw/AsfReader.h"
#include "tagging/raw/Mp4Reader.h"

#include <optional>
#include <vector>

namespace TagLib {
namespace Ogg {
class XiphComment;
}
namespace APE {
class Tag;
}
namespace ASF {
class Tag;
}
namespace MP4 {
class Tag;
}
} // namespace TagLib

namespace auralens::edit {

// Edits of one key on TagLib's own tag objects, for the containers TagLib writes back whole (Vorbis
// comments, APE, ASF, MP4): only the fields, items, attributes or atoms of the key change.
struct Touched {
    QStringList all;   // item ids (as the raw readers name them) whose every instance may change
    QStringList shown; // item ids whose shown instance may change: the last one a reader meets
};

// Each returns false when the tag has no place for the key; `touched` says what may change.
bool setXiph(TagLib::Ogg::XiphComment& tag, const QString& key, const QString& value, Touched& touched);
bool setAPE(TagLib::APE::Tag& tag, const QString& key, const QString& value, Touched& touched);
bool setASF(TagLib::ASF::Tag& tag, const QString& key, const QString& value, Touched& touched);
bool setMP4(TagLib::MP4::Tag& tag, const QString& key, const QString& value, Touched& touched);

// The ilst atom of a key ("\u00A9nam", "trkn", freeform "----:com.apple.iTunes:KEY").
QString mp4Atom(const QString& key);
// The ilst child atom `atom` (header included) holding `value` instead of its data: same name, a
// freeform atom's mean and name as stored, one data atom (UTF-8 text; track and disc as numbers).
// None when the value does not fit (a track that is not a number).
std::optional<QByteArray> mp4AtomWithValue(QByteArrayView atom, const QString& key, const QString& value);

// An ilst child atom `name` (four bytes) holding one data atom with UTF-8 `text`.
QByteArray mp4TextAtom(QByteArrayView name, const QByteArray& text);

// TagLib 1.13 saves the first value of an ASF name that fits the extended content description there,
// the first with a stream number in the metadata object and the others in the metadata library, and
// reads them back in the order those objects have in the file (`objects`, see raw::asfAttributeObjects):
// a name with several values would come back in another order after each save. Orders each list so
// that reading the saved file gives the list as it is now; a list no order can keep stays as it is
// (the check after saving then refuses the write).
void arrangeASFForSave(TagLib::ASF::Tag& tag, const std::vector<raw::AsfObject>& objects);

// The ASF attribute names other programs use for a property, upper-case (see the writer's table).
bool isASFDuplicate(const QString& key, const QString& name);

} // namespace auralens::edit
