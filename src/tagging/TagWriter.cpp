// The transaction behind the C interface: record every tag and picture, change in memory, check
// that nothing else moved, back up, save, reopen, check again, and put the backup back on any doubt.
#include "TagWriter.h"

#include "PictureAccess.h"
#include "TagWriterTesting.h"
#include "Windows1251.h"
#include "decoding/AudioPayload.h"
#include "support/RegularFile.h"
#include "platform/FileClone.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/modtag.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace auralens {

namespace {

using PictureAccess::PictureList;
using TagLib::String;

using TagList = std::vector<std::pair<QString, TagLib::Tag*>>;

struct TagState {
    QString kind;
    TagLib::PropertyMap properties;
};

struct FileState {
    std::vector<TagState> tags;
    PictureList pictures;
};

struct Ignored {
    TagLib::StringList keys;
    bool pictures = false;
};

using Operation = std::function<bool(TagLib::File&, TagList&, Ignored&, QStringList& fill, PictureList&)>;

const QString id3v2Kind = QStringLiteral("ID3v2");
const QString id3v1Kind = QStringLiteral("ID3v1");
const QString apeKind = QStringLiteral("APE");
const QString infoKind = QStringLiteral("INFO");
const QString xiphKind = QStringLiteral("Xiph");
const QString mainKind = QStringLiteral("main");

std::function<void(const QString&)>& afterSaveHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
QMutex& hookLock() {
    static QMutex mutex;
    return mutex;
}

// Tag::properties() and setProperties() are not virtual in TagLib 1.x: called through a Tag* they
// see only the seven basic fields. Every tag goes through these two instead.
TagLib::PropertyMap propertiesOf(const TagLib::Tag* tag) {
    using namespace TagLib;
    if (auto* t = dynamic_cast<const ID3v2::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<const APE::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<const Ogg::XiphComment*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<const MP4::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<const ASF::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<const Mod::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<const RIFF::Info::Tag*>(tag)) {
        // The basic fields, and the copyright, which every reader of INFO shows as such.
        PropertyMap map = tag->properties();
        const String copyright = t->fieldText("ICOP");
        if (!copyright.isEmpty()) map.insert("COPYRIGHT", StringList(copyright));
        return map;
    }
    return tag->properties();
}

TagLib::PropertyMap setPropertiesOf(TagLib::Tag* tag, const TagLib::PropertyMap& map) {
    using namespace TagLib;
    if (auto* t = dynamic_cast<ID3v2::Tag*>(tag)) return t->setProperties(map);
    if (auto* t = dynamic_cast<APE::Tag*>(tag)) return t->setProperties(map);
    if (auto* t = dynamic_cast<Ogg::XiphComment*>(tag)) return t->setProperties(map);
    if (auto* t = dynamic_cast<MP4::Tag*>(tag)) return t->setProperties(map);
    if (auto* t = dynamic_cast<ASF::Tag*>(tag)) return t->setProperties(map);
    if (auto* t = dynamic_cast<Mod::Tag*>(tag)) return t->setProperties(map);
    if (auto* t = dynamic_cast<RIFF::Info::Tag*>(tag)) {
        PropertyMap rest = map;
        if (map.contains("COPYRIGHT"))
            t->setFieldText("ICOP", map["COPYRIGHT"].toString("/"));
        else
            t->removeField("ICOP");
        rest.erase("COPYRIGHT");
        return tag->setProperties(rest);
    }
    return tag->setProperties(map);
}

// The ASF attribute names that other programs use for a property, upper-case.
bool isASFDuplicate(const String& key, const String& name) {
    static const std::map<String, std::vector<String>> names = {
        {"TITLE", {"TITLE"}},
        {"ARTIST", {"AUTHOR", "ARTIST"}},
        {"ALBUM", {"ALBUM"}},
        {"ALBUMARTIST", {"ALBUM_ARTIST", "ALBUMARTIST"}},
        {"DATE", {"DATE", "YEAR"}},
        {"TRACKNUMBER", {"TRACK", "TRACKNUMBER"}},
        {"GENRE", {"GENRE"}},
        {"DISCNUMBER", {"DISC", "DISCNUMBER"}},
        {"COMPOSER", {"COMPOSER"}},
        {"COPYRIGHT", {"COPYRIGHT"}},
        {"COMMENT", {"COMMENT", "DESCRIPTION"}},
    };
    const auto found = names.find(key);
    if (found == names.end()) return false;
    const String upper = name.upper();
    return std::find(found->second.begin(), found->second.end(), upper) != found->second.end();
}

TagLib::StringList aliases(const String& key) {
    TagLib::StringList list(key);
    if (key == "ALBUMARTIST") list.append("ALBUM ARTIST");
    if (key == "DATE") list.append("YEAR");
    return list;
}

String joined(const TagLib::StringList& values) {
    return values.toString("/");
}

bool isPictureItem(const String& item) {
    static const std::vector<String> items = {
        "APIC", "PIC", "WM/Picture", "covr", "METADATA_BLOCK_PICTURE", "COVERART"};
    return std::find(items.begin(), items.end(), item) != items.end() || item.upper().startsWith("COVER ART");
}

bool contains(const TagLib::StringList& list, const String& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether `later` keeps everything of `earlier` that the change was not allowed to touch.
bool keeps(const TagState& earlier, const TagState& later, const Ignored& ignored, bool compareValues) {
    if (compareValues) {
        for (const auto& [key, values] : earlier.properties) {
            if (contains(ignored.keys, key)) continue;
            if (key == "DATE" && later.properties.contains("DATE") &&
                !joined(later.properties["DATE"]).isEmpty() &&
                joined(values).startsWith(joined(later.properties["DATE"])))
                continue;
            if (!later.properties.contains(key)) return false;
            if (earlier.kind == id3v1Kind) continue;
            const TagLib::StringList& now = later.properties[key];
            if (values != now && joined(values) != joined(now)) return false;
        }
    }
    const TagLib::StringList& laterItems = later.properties.unsupportedData();
    for (const auto& item : earlier.properties.unsupportedData()) {
        if (contains(ignored.keys, "DATE") &&
            (item == "UNKNOWN/TDAT" || item == "UNKNOWN/TIME" || item == "UNKNOWN/TRDA"))
            continue;
        if (std::any_of(ignored.keys.begin(), ignored.keys.end(),
                        [&](const String& k) { return isASFDuplicate(k, item); }))
            continue;
        if (ignored.pictures && isPictureItem(item)) continue;
        if (!contains(laterItems, item)) return false;
    }
    return true;
}

// The changed keys themselves: what is on disk must be what was set (the DATE rule and ID3v1's
// truncation apply as for every other value), and a removed key must be gone.
bool holdsChange(const TagState& target, const TagState& read, const Ignored& ignored) {
    if (target.kind == id3v1Kind) return true;
    for (const auto& key : ignored.keys) {
        const bool wanted = target.properties.contains(key);
        const bool present = read.properties.contains(key);
        if (!wanted) {
            if (present) return false;
            continue;
        }
        if (!present) return false;
        const TagLib::StringList& values = target.properties[key];
        const TagLib::StringList& now = read.properties[key];
        if (values == now || joined(values) == joined(now)) continue;
        if (key == "DATE" && !joined(now).isEmpty() && joined(values).startsWith(joined(now))) continue;
        return false;
    }
    return true;
}

bool samePictures(const PictureList& a, const PictureList& b) {
    if (a.size() != b.size()) return false;
    auto data = [](const PictureList& list) {
        std::vector<QByteArray> bytes;
        for (const auto& p : list)
            bytes.push_back(p.value(PictureAccess::dataKey).toByteArray());
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    };
    return data(a) == data(b);
}

TagList tagsIn(TagLib::File& file) {
    using namespace TagLib;
    TagList tags;
    auto add = [&](const QString& kind, bool present, TagLib::Tag* tag) {
        if (present && tag) tags.emplace_back(kind, tag);
    };
    // Monkey's Audio, WavPack and Musepack carry the same pair of tags.
    auto apeFamily = [&](auto* f) {
        add(apeKind, f->hasAPETag(), f->APETag(false));
        add(id3v1Kind, f->hasID3v1Tag(), f->ID3v1Tag(false));
    };
    if (auto* f = dynamic_cast<MPEG::File*>(&file)) {
        add(id3v2Kind, f->hasID3v2Tag(), f->ID3v2Tag(false));
        add(apeKind, f->hasAPETag(), f->APETag(false));
        add(id3v1Kind, f->hasID3v1Tag(), f->ID3v1Tag(false));
    } else if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file)) {
        add(id3v2Kind, f->hasID3v2Tag(), f->ID3v2Tag());
        add(infoKind, f->hasInfoTag(), f->InfoTag());
    } else if (auto* f = dynamic_cast<RIFF::AIFF::File*>(&file)) {
        add(id3v2Kind, f->hasID3v2Tag(), f->tag());
    } else if (auto* f = dynamic_cast<FLAC::File*>(&file)) {
        add(xiphKind, f->hasXiphComment(), f->xiphComment(false));
        add(id3v2Kind, f->hasID3v2Tag(), f->ID3v2Tag(false));
        add(id3v1Kind, f->hasID3v1Tag(), f->ID3v1Tag(false));
    } else if (auto* f = dynamic_cast<APE::File*>(&file)) {
        apeFamily(f);
    } else if (auto* f = dynamic_cast<WavPack::File*>(&file)) {
        apeFamily(f);
    } else if (auto* f = dynamic_cast<MPC::File*>(&file)) {
        apeFamily(f);
    } else if (auto* f = dynamic_cast<TrueAudio::File*>(&file)) {
        add(id3v2Kind, f->hasID3v2Tag(), f->ID3v2Tag(false));
        add(id3v1Kind, f->hasID3v1Tag(), f->ID3v1Tag(false));
    } else {
        add(mainKind, true, file.tag());
    }
    return tags;
}

FileState stateOf(const TagList& tags, TagLib::File& file) {
    FileState state;
    for (const auto& [kind, tag] : tags)
        state.tags.push_back({kind, propertiesOf(tag)});
    state.pictures = PictureAccess::pictures(file);
    return state;
}

// ID3v2.4 stays 2.4; 2.2, 2.3 and new tags are written as 2.3, which every player reads.
TagLib::ID3v2::Version id3v2Version(const TagList& tags) {
    for (const auto& [kind, tag] : tags) {
        if (kind != id3v2Kind) continue;
        auto* id3 = dynamic_cast<TagLib::ID3v2::Tag*>(tag);
        return id3 && id3->header()->majorVersion() == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
    }
    return TagLib::ID3v2::v3;
}

QString qtext(const String& s) {
    return QString::fromStdString(s.to8Bit(true));
}
String tstring(const QString& s) {
    return String(s.toStdString(), String::UTF8);
}

// Gives every empty tag (ID3v1 aside) the content of the richest other tag, so that all tags of a
// file keep saying the same thing.
QStringList fillEmpty(TagList& tags) {
    QStringList filled;
    for (size_t i = 0; i < tags.size(); ++i) {
        auto& [kind, tag] = tags[i];
        if (kind == id3v1Kind || !propertiesOf(tag).isEmpty()) continue;
        std::optional<size_t> source;
        unsigned sourceKeys = 0;
        for (size_t j = 0; j < tags.size(); ++j) {
            if (j == i) continue;
            const unsigned keys = propertiesOf(tags[j].second).size();
            if (keys == 0) continue;
            if (!source) {
                source = j;
                sourceKeys = keys;
                continue;
            }
            const bool candidateV1 = tags[j].first == id3v1Kind;
            const bool currentV1 = tags[*source].first == id3v1Kind;
            if ((currentV1 && !candidateV1) || (currentV1 == candidateV1 && keys > sourceKeys)) {
                source = j;
                sourceKeys = keys;
            }
        }
        if (!source) continue;
        TagLib::PropertyMap map = propertiesOf(tags[*source].second);
        if (tags[*source].first == id3v1Kind) {
            TagLib::PropertyMap converted;
            for (const auto& [key, values] : map) {
                TagLib::StringList repaired;
                for (const auto& value : values)
                    repaired.append(tstring(Windows1251::repaired(qtext(value))));
                converted.insert(key, repaired);
            }
            map = converted;
        }
        setPropertiesOf(tag, map);
        filled.append(kind);
    }
    return filled;
}

bool save(TagLib::File& file, const TagList& tags, TagLib::ID3v2::Version version) {
    using namespace TagLib;
    if (auto* f = dynamic_cast<MPEG::File*>(&file)) {
        int which = MPEG::File::ID3v2;
        if (f->hasID3v1Tag()) which |= MPEG::File::ID3v1;
        if (f->hasAPETag()) which |= MPEG::File::APE;
        return f->save(which, File::StripNone, version, File::DoNotDuplicate);
    }
    if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file)) {
        const bool madeID3v2 =
            std::any_of(tags.begin(), tags.end(), [](const auto& t) { return t.first == id3v2Kind; });
        RIFF::WAV::File::TagTypes which;
        if (f->hasID3v2Tag() || madeID3v2)
            which = f->hasInfoTag() ? RIFF::WAV::File::AllTags : RIFF::WAV::File::ID3v2;
        else
            which = f->hasInfoTag() ? RIFF::WAV::File::Info : RIFF::WAV::File::AllTags;
        return f->save(which, File::StripNone, version);
    }
    if (auto* f = dynamic_cast<RIFF::AIFF::File*>(&file)) return f->save(version);
    return file.save();
}

qint64 newPictureBytes(const PictureList& before, const PictureList& target) {
    std::vector<QByteArray> old;
    for (const auto& p : before)
        old.push_back(p.value(PictureAccess::dataKey).toByteArray());
    qint64 total = 0;
    for (const auto& p : target) {
        const QByteArray data = p.value(PictureAccess::dataKey).toByteArray();
        const auto found = std::find(old.begin(), old.end(), data);
        if (found == old.end())
            total += data.size();
        else
            old.erase(found);
    }
    return total;
}

// TagLib guesses the type of a file whose extension it does not know from a few bytes, and takes
// Matroska, DSF or DSDIFF files for MPEG when a frame sync turns up in them: writing would then put
// an ID3v2 tag in front of a file of another format. Such files are not opened for writing.
bool knownExtension(const QByteArray& path) {
    static const TagLib::StringList extensions = TagLib::FileRef::defaultFileExtensions();
    const QString suffix = QFileInfo(QFile::decodeName(path)).suffix().toLower();
    return !suffix.isEmpty() && contains(extensions, String(suffix.toStdString(), String::UTF8));
}

std::unique_ptr<TagLib::FileRef> open(const QByteArray& path) {
    // A FIFO or a device is never opened: the open could block, the reads never end.
    if (!knownExtension(path) || !RegularFile::is(QFile::decodeName(path)))
        return std::make_unique<TagLib::FileRef>();
    return std::make_unique<TagLib::FileRef>(path.constData(), false, TagLib::AudioProperties::Average);
}

TagWriteResult write(const char* cpath, const char* cbackup, const Operation& change) {
    const QByteArray path(cpath);
    const QString filePath = QFile::decodeName(path);
    const QString backupPath = cbackup ? QFile::decodeName(QByteArray(cbackup)) : QString();
    const bool withBackup = cbackup != nullptr;

    auto ref = open(path);
    if (ref->isNull()) return TagWriteCannotOpen;
    TagLib::File& file = *ref->file();
    if (file.readOnly()) return TagWriteReadOnly;

    TagList tags = tagsIn(file);
    const FileState before = stateOf(tags, file);
    const TagLib::ID3v2::Version version = id3v2Version(tags);
    QStringList fill = fillEmpty(tags);
    PictureList pictures = before.pictures;
    Ignored ignored;
    if (!change(file, tags, ignored, fill, pictures)) return TagWriteFailed;

    const FileState after = stateOf(tags, file);
    for (const auto& earlier : before.tags) {
        const auto later = std::find_if(after.tags.begin(), after.tags.end(),
                                        [&](const TagState& s) { return s.kind == earlier.kind; });
        if (later == after.tags.end() || !keeps(earlier, *later, ignored, true)) return TagWriteWouldLoseData;
    }
    if (!samePictures(PictureAccess::pictures(file), pictures)) return TagWriteWouldLoseData;

    // TagLib does not notice failed writes, so the audio is fingerprinted now and compared after the
    // save: a file cut short on a full disk or an audio stream moved by a faulty rewrite shows up.
    const std::optional<QByteArray> payload = AudioPayload::digest(filePath);

    const auto files = FileClone::current();
    if (withBackup) {
        const auto outcome = files->clone(filePath, backupPath);
        if (outcome != FileClone::Outcome::cloned && outcome != FileClone::Outcome::copied)
            return TagWriteFailed;
    }
    auto restore = [&] {
        if (withBackup) files->moveBack(backupPath, filePath);
    };

    // A save that runs out of room is reported as a success by TagLib: refuse while there is less
    // free space than the new pictures plus a margin for the text (tags grow by little else).
    QStorageInfo volume(QFileInfo(filePath).absolutePath());
    volume.refresh();
    if (!volume.isValid() ||
        volume.bytesAvailable() < newPictureBytes(before.pictures, pictures) + (1 << 20)) {
        if (withBackup) QFile::remove(backupPath);
        return TagWriteFailed;
    }

    if (!save(file, tags, version)) {
        ref.reset();
        restore();
        return TagWriteFailed;
    }
    ref.reset();
    {
        QMutexLocker locker(&hookLock());
        if (afterSaveHook()) afterSaveHook()(filePath);
    }

    auto reopened = open(path);
    if (reopened->isNull()) {
        reopened.reset();
        restore();
        return TagWriteWouldLoseData;
    }
    TagLib::File& read = *reopened->file();
    const FileState back = stateOf(tagsIn(read), read);
    bool good = true;
    for (const auto& target : after.tags) {
        const auto found = std::find_if(back.tags.begin(), back.tags.end(),
                                        [&](const TagState& s) { return s.kind == target.kind; });
        if (found == back.tags.end()) {
            good = good && target.properties.isEmpty() && target.properties.unsupportedData().isEmpty();
            continue;
        }
        const bool compareValues = !fill.contains(target.kind);
        good = good && keeps(target, *found, ignored, compareValues) &&
               (!compareValues || holdsChange(target, *found, ignored));
    }
    good = good && samePictures(back.pictures, pictures);
    reopened.reset();
    if (good && payload) good = AudioPayload::digest(filePath) == payload;

    if (!good) {
        restore();
        return TagWriteWouldLoseData;
    }
    if (withBackup) QFile::remove(backupPath);
    return TagWriteOK;
}

// The tag a file gets when it has none to write to (or, for MPEG, only ID3v1).
std::optional<std::pair<QString, TagLib::Tag*>> createdTag(TagLib::File& file) {
    using namespace TagLib;
    if (auto* f = dynamic_cast<MPEG::File*>(&file)) return std::pair{id3v2Kind, (Tag*)f->ID3v2Tag(true)};
    if (auto* f = dynamic_cast<TrueAudio::File*>(&file)) return std::pair{id3v2Kind, (Tag*)f->ID3v2Tag(true)};
    if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file)) return std::pair{infoKind, (Tag*)f->InfoTag()};
    if (auto* f = dynamic_cast<FLAC::File*>(&file)) return std::pair{xiphKind, (Tag*)f->xiphComment(true)};
    if (auto* f = dynamic_cast<APE::File*>(&file)) return std::pair{apeKind, (Tag*)f->APETag(true)};
    if (auto* f = dynamic_cast<WavPack::File*>(&file)) return std::pair{apeKind, (Tag*)f->APETag(true)};
    if (auto* f = dynamic_cast<MPC::File*>(&file)) return std::pair{apeKind, (Tag*)f->APETag(true)};
    if (auto* f = dynamic_cast<RIFF::AIFF::File*>(&file)) return std::pair{id3v2Kind, (Tag*)f->tag()};
    if (file.tag()) return std::pair{mainKind, file.tag()};
    return std::nullopt;
}

bool hasKind(const TagList& tags, const QString& kind) {
    return std::any_of(tags.begin(), tags.end(), [&](const auto& t) { return t.first == kind; });
}

void addTag(TagList& tags, QStringList& fill, const QString& kind, TagLib::Tag* tag) {
    if (!tag) return;
    tags.emplace_back(kind, tag);
    fill += fillEmpty(tags);
}

Operation setOperation(const String& key, const String& value) {
    return
        [key, value](TagLib::File& file, TagList& tags, Ignored& ignored, QStringList& fill, PictureList&) {
            const bool onlyID3v1 = !tags.empty() && std::all_of(tags.begin(), tags.end(), [](const auto& t) {
                return t.first == id3v1Kind;
            });
            if (tags.empty() || (onlyID3v1 && dynamic_cast<TagLib::MPEG::File*>(&file))) {
                const auto created = createdTag(file);
                if (!created || !created->second) return false;
                addTag(tags, fill, created->first, created->second);
            }
            bool stored = false;
            for (const auto& [kind, tag] : tags) {
                TagLib::PropertyMap map = propertiesOf(tag);
                for (const auto& alias : aliases(key))
                    map.erase(alias);
                if (!value.isEmpty()) map.insert(key, TagLib::StringList(value));
                setPropertiesOf(tag, map);
                if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(tag)) {
                    std::vector<String> names;
                    for (const auto& [name, attributes] : asf->attributeListMap())
                        if (isASFDuplicate(key, name)) names.push_back(name);
                    for (const auto& name : names) {
                        if (value.isEmpty())
                            asf->removeItem(name);
                        else
                            asf->setAttribute(name, TagLib::ASF::Attribute(value));
                        stored = true;
                    }
                }
                if (propertiesOf(tag).contains(key)) stored = true;
            }
            ignored.keys = aliases(key);
            // A value that no tag of the file can hold is a failure, not a silent success.
            return value.isEmpty() || stored;
        };
}

bool isAPEFamily(TagLib::File& file) {
    return dynamic_cast<TagLib::APE::File*>(&file) || dynamic_cast<TagLib::WavPack::File*>(&file) ||
           dynamic_cast<TagLib::MPC::File*>(&file);
}

Operation coverOperation(QByteArray data, QString mimeType) {
    return [data = std::move(data), mimeType = std::move(mimeType)](TagLib::File& file, TagList& tags,
                                                                    Ignored& ignored, QStringList& fill,
                                                                    PictureList& pictures) {
        using namespace TagLib;
        ignored.pictures = true;
        if (!pictures.isEmpty()) {
            qsizetype front = 0;
            for (qsizetype i = 0; i < pictures.size(); ++i) {
                if (pictures[i].value(PictureAccess::pictureTypeKey).toString() ==
                    QLatin1String(PictureAccess::frontCover)) {
                    front = i;
                    break;
                }
            }
            pictures.removeAt(front);
        }
        if (!data.isEmpty()) {
            const QString description =
                isAPEFamily(file)
                    ? (mimeType == u"image/png" ? QStringLiteral("cover.png") : QStringLiteral("cover.jpg"))
                    : QString();
            pictures.prepend(PictureAccess::picture(
                data, mimeType, QString::fromLatin1(PictureAccess::frontCover), description));
            if (!hasKind(tags, id3v2Kind)) {
                if (auto* f = dynamic_cast<MPEG::File*>(&file))
                    addTag(tags, fill, id3v2Kind, f->ID3v2Tag(true));
                else if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file))
                    addTag(tags, fill, id3v2Kind, f->ID3v2Tag());
                else if (auto* f = dynamic_cast<TrueAudio::File*>(&file))
                    addTag(tags, fill, id3v2Kind, f->ID3v2Tag(true));
            }
            if (!hasKind(tags, apeKind)) {
                if (auto* f = dynamic_cast<APE::File*>(&file))
                    addTag(tags, fill, apeKind, f->APETag(true));
                else if (auto* f = dynamic_cast<WavPack::File*>(&file))
                    addTag(tags, fill, apeKind, f->APETag(true));
                else if (auto* f = dynamic_cast<MPC::File*>(&file))
                    addTag(tags, fill, apeKind, f->APETag(true));
            }
        }
        return PictureAccess::setPictures(file, pictures);
    };
}

} // namespace

namespace TagWriterTesting {
void setAfterSaveHook(std::function<void(const QString&)> hook) {
    QMutexLocker locker(&hookLock());
    afterSaveHook() = std::move(hook);
}
} // namespace TagWriterTesting

} // namespace auralens

extern "C" {

bool TagWriterCanWrite(const char* path) {
    if (!path) return false;
    try {
        const auto ref = auralens::open(QByteArray(path));
        return !ref->isNull() && !ref->file()->readOnly();
    } catch (...) {
        return false;
    }
}

TagWriteResult TagWriterSet(const char* path, const char* key, const char* value, const char* backupPath) {
    if (!path || !key || !*key) return TagWriteFailed;
    try {
        const TagLib::String upperKey = TagLib::String(key, TagLib::String::UTF8).upper();
        const TagLib::String text(value ? value : "", TagLib::String::UTF8);
        return auralens::write(path, backupPath, auralens::setOperation(upperKey, text));
    } catch (...) {
        return TagWriteFailed;
    }
}

TagWriteResult TagWriterSetCover(const char* path, const void* bytes, size_t count, const char* mimeType,
                                 const char* backupPath) {
    if (!path) return TagWriteFailed;
    try {
        const auto size = uint32_t(count & 0xFFFFFFFFu);
        if (size > 0 && !bytes) return TagWriteFailed;
        const QByteArray data =
            size ? QByteArray(static_cast<const char*>(bytes), qsizetype(size)) : QByteArray();
        return auralens::write(path, backupPath,
                               auralens::coverOperation(data, QString::fromUtf8(mimeType ? mimeType : "")));
    } catch (...) {
        return TagWriteFailed;
    }
}

} // extern "C"
