#pragma once

#include <QString>
#include <QStringList>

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
    QStringList first; // item ids whose first instance may change (the one readers show)
};

// Each returns false when the tag has no place for the key; `touched` says what may change.
bool setXiph(TagLib::Ogg::XiphComment& tag, const QString& key, const QString& value, Touched& touched);
bool setAPE(TagLib::APE::Tag& tag, const QString& key, const QString& value, Touched& touched);
bool setASF(TagLib::ASF::Tag& tag, const QString& key, const QString& value, Touched& touched);
bool setMP4(TagLib::MP4::Tag& tag, const QString& key, const QString& value, Touched& touched);

// The ASF attribute names other programs use for a property, upper-case (see the writer's table).
bool isASFDuplicate(const QString& key, const QString& name);

} // namespace auralens::edit
