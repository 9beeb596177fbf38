#pragma once

#include "Id3v1Edit.h"
#include "Id3v2Edit.h"
#include "InfoEdit.h"
#include "NativeEdit.h"
#include "tagging/edit/PictureAccess.h"
#include "tagging/raw/RawItem.h"
#include "tagging/raw/RawTagReader.h"

#include <map>
#include <optional>

namespace TagLib {
class File;
class Tag;
namespace MP4 {
class File;
}
} // namespace TagLib

namespace auralens::edit {

// What one write changes inside the opened file, item by item, and the proof that it changed
// nothing else. The tags TagLib 1.13 cannot write back without loss (ID3v2 in every container,
// RIFF INFO, ID3v1) are edited and rendered here; the others through TagLib's own tag objects, key by
// key. Before saving and after reopening, every tag is listed with our own raw readers: an item the
// change did not target must still be there, unchanged, as often as before.
class SurgicalEdit {
public:
    // None when a tag that must be rewritten here cannot be read whole (a damaged ID3v2 tag, an
    // ID3v2.2 frame without an ID3v2.3 counterpart): the write is refused.
    static std::optional<SurgicalEdit> open(TagLib::File& file, const QString& path, raw::FileAccess access);
    static std::optional<SurgicalEdit> open(TagLib::File& file, QByteArrayView bytes);

    // Kinds whose TagLib object is only read, never saved: "ID3v2", "INFO", "ID3v1".
    static bool isSurgical(const QString& kind);

    // Sets one key in one tag of the file's tag list; false when that tag has no place for it.
    bool set(const QString& kind, TagLib::Tag* tag, const QString& key, const QString& value);

    // Starts an ID3v2 tag of our own (a file that gets its first one).
    void createId3v2();
    bool canCarryId3v2() const { return id3v2Place_ != Place::none; }

    PictureAccess::PictureList pictures(TagLib::File& file) const;
    bool setPictures(TagLib::File& file, const PictureAccess::PictureList& pictures);

    // Kinds that were empty or created and got the content of another tag: anything may be added.
    void markFilled(const QString& kind) { filled_ << rawKind(kind); }

    // The raw check on what is about to be written (the tags rendered here, and APE and Ogg
    // comments as TagLib renders them).
    bool checkBeforeSave(TagLib::File& file) const;
    // TagLib's save for the tags it writes, then the tags rendered here put in place.
    bool save(TagLib::File& file);
    // The raw check on the file as written.
    bool checkAfter(const QString& path) const;

private:
    enum class Place { none, leading, chunk };
    struct Allowance {
        raw::RawItems exact; // items that may go
        QStringList all;     // ids whose every instance may go or come (a trailing '*' is a prefix)
        QStringList shown;   // ids whose last instance may go
        QStringList added;   // ids under which new items may appear
        bool anyAdded = false;
    };
    QString rawKind(const QString& kind) const;
    Allowance allowance(const QString& rawKind) const;
    bool keeps(const raw::RawItems& before, const raw::RawItems& after, const Allowance& a) const;
    static bool matches(const QString& id, const QStringList& patterns);
    bool saveMp4KeepingExtras(TagLib::MP4::File& file);

    QString fileClass_;
    raw::FileAccess access_ = raw::FileAccess::read;
    raw::RawTags before_;
    Place id3v2Place_ = Place::none;
    bool picturesInId3v2_ = false; // FLAC keeps its pictures in blocks, even with an ID3v2 tag
    std::optional<Id3v2Edit> id3v2_;
    qint64 id3v2Room_ = 0;
    std::optional<InfoEdit> info_;
    bool infoChanged_ = false;
    std::optional<Id3v1Edit> id3v1_;
    bool id3v1Changed_ = false;
    std::map<QString, Touched> touched_; // by raw kind
    QStringList filled_;
    bool nativeChanged_ = false;
    bool id3v2Created_ = false;
    std::vector<raw::AsfObject> asfObjects_;
    // The ilst atoms after the first of their name, in file order (TagLib 1.13 does not keep them).
    struct Mp4Extra {
        QString id; // as the raw reader names it
        QByteArray atom;
    };
    std::vector<Mp4Extra> mp4Extras_;
};

} // namespace auralens::edit
