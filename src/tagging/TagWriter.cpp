// The transaction behind the C interface: record every tag and picture, change in memory, check
// that nothing else moved, back up, save, reopen, check again, and put the backup back on any doubt.
#include "TagWriter.h"
#include "TagProperties.h"

#include "TagWriterTesting.h"
#include "Windows1251.h"
#include "WriteTransaction.h"
#include "decoding/AudioPayload.h"
#include "edit/NativeEdit.h"
#include "edit/SurgicalEdit.h"
#include "platform/FileClone.h"
#include "support/RegularFile.h"
#include "tagging/edit/PictureAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>
#include <QStringDecoder>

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
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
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
    // What the tags edited surgically (their TagLib objects stay as read) should read as afterwards.
    std::map<QString, TagLib::PropertyMap> targets;
};

using Operation = std::function<bool(TagLib::File&, TagList&, Ignored&, QStringList& fill, PictureList&,
                                     edit::SurgicalEdit&)>;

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

QString qtext(const String& s) {
    return QString::fromStdString(s.to8Bit(true));
}
String tstring(const QString& s) {
    return String(s.toStdString(), String::UTF8);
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

// A date read back as its year alone is no loss only where TagLib's reading of the format keeps
// nothing more (RIFF INFO, ID3v1); the raw check sees the whole date. Anything but a four-digit
// year (a date cut to "05/0") is a change.
bool yearOfDate(const TagLib::StringList& earlier, const TagLib::StringList& later) {
    const String year = joined(later);
    if (year.size() != 4) return false;
    for (unsigned i = 0; i < 4; ++i)
        if (year[i] < '0' || year[i] > '9') return false;
    const String full = joined(earlier);
    return full.startsWith(year) && (full.size() == 4 || full[4] < '0' || full[4] > '9');
}

// Whether `later` keeps everything of `earlier` that the change was not allowed to touch.
bool keeps(const TagState& earlier, const TagState& later, const Ignored& ignored, bool compareValues) {
    if (compareValues) {
        for (const auto& [key, values] : earlier.properties) {
            if (contains(ignored.keys, key)) continue;
            if (key == "DATE" && later.properties.contains("DATE") &&
                yearOfDate(values, later.properties["DATE"]))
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
                        [&](const String& k) { return edit::isASFDuplicate(qtext(k), qtext(item)); }))
            continue;
        if (ignored.pictures && isPictureItem(item)) continue;
        // A changed key's own item where TagLib has no property for it (an MP4 free-form atom, an ASF
        // attribute of that name): it is the item the change writes or removes.
        if (std::any_of(ignored.keys.begin(), ignored.keys.end(),
                        [&](const String& k) { return item == k || qtext(item) == edit::mp4Atom(qtext(k)); }))
            continue;
        if (!contains(laterItems, item)) return false;
    }
    return true;
}

// The changed keys themselves: what is on disk must be what was set (the DATE rule and ID3v1's
// truncation apply as for every other value), and a removed key must be gone.
// In tags edited surgically other native items of the key may stay (a second comment language), so
// TagLib's reading must contain the value; the raw check compares item by item.
bool holdsChange(const TagState& target, const TagState& read, const Ignored& ignored) {
    if (target.kind == id3v1Kind) return true;
    const bool surgical = edit::SurgicalEdit::isSurgical(target.kind);
    for (const auto& key : ignored.keys) {
        const bool wanted = target.properties.contains(key);
        const bool present = read.properties.contains(key);
        if (!wanted) {
            if (present && !surgical) return false;
            continue;
        }
        if (!present) return false;
        const TagLib::StringList& values = target.properties[key];
        const TagLib::StringList& now = read.properties[key];
        if (values == now || joined(values) == joined(now)) continue;
        if (key == "DATE" && yearOfDate(values, now)) continue;
        if (surgical &&
            std::all_of(values.begin(), values.end(), [&](const String& v) { return contains(now, v); }))
            continue;
        return false;
    }
    return true;
}

// Same pictures in the same order, each with its bytes, type and description (MIME types are
// left out: some formats only know them from the bytes). APE items have no order.
bool samePictures(const PictureList& a, const PictureList& b, bool ordered = true) {
    if (a.size() != b.size()) return false;
    // Shared copies of the values: a cover of a few hundred kilobytes is compared, never copied.
    using Key = std::tuple<QString, QString, QByteArray>;
    auto key = [](const PictureAccess::Picture& p) -> Key {
        return {p.value(PictureAccess::pictureTypeKey).toString(),
                p.value(PictureAccess::descriptionKey).toString(),
                p.value(PictureAccess::dataKey).toByteArray()};
    };
    std::vector<Key> left, right;
    for (qsizetype i = 0; i < a.size(); ++i) {
        left.push_back(key(a[i]));
        right.push_back(key(b[i]));
    }
    if (!ordered) {
        std::sort(left.begin(), left.end());
        std::sort(right.begin(), right.end());
    }
    return left == right;
}

bool isAPEFamily(TagLib::File& file) {
    return dynamic_cast<TagLib::APE::File*>(&file) || dynamic_cast<TagLib::WavPack::File*>(&file) ||
           dynamic_cast<TagLib::MPC::File*>(&file);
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

FileState stateOf(const TagList& tags, TagLib::File& file,
                  const std::map<QString, TagLib::PropertyMap>& targets = {}) {
    FileState state;
    for (const auto& [kind, tag] : tags) {
        const auto target = targets.find(kind);
        state.tags.push_back({kind, target != targets.end() ? target->second : propertiesOf(tag)});
    }
    state.pictures = PictureAccess::pictures(file);
    return state;
}

// Gives every empty tag (ID3v1 aside) the content of the richest other tag, so that all tags of a
// file keep saying the same thing.
QStringList fillEmpty(TagList& tags, edit::SurgicalEdit& surgery) {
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
        // Key by key, so that each lands in its own native item; described comments and the like
        // ("COMMENT:NOTES") have no single item to go to and are left out.
        for (const auto& [key, values] : map) {
            if (key.find(":") >= 0) continue;
            surgery.set(kind, tag, qtext(key), qtext(joined(values)));
        }
        surgery.markFilled(kind);
        filled.append(kind);
    }
    return filled;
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

// RIFF INFO texts are UTF-8 for most writers today (ours included) and Latin-1 for older ones.
class InfoText : public TagLib::RIFF::Info::StringHandler {
public:
    String parse(const TagLib::ByteVector& data) const override {
        const TagLib::ByteVector text = data.find('\0') >= 0 ? data.mid(0, unsigned(data.find('\0'))) : data;
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString decoded = utf8.decode(QByteArrayView(text.data(), text.size()));
        return utf8.hasError() ? String(text, String::Latin1) : tstring(decoded);
    }
    TagLib::ByteVector render(const String& s) const override { return s.data(String::UTF8); }
};

std::unique_ptr<TagLib::FileRef> open(const QByteArray& path) {
    static const InfoText infoText;
    static const bool installed = [] {
        TagLib::RIFF::Info::Tag::setStringHandler(&infoText);
        return true;
    }();
    (void)installed;
    // A FIFO or a device is never opened: the open could block, the reads never end.
    if (!knownExtension(path) || !RegularFile::is(QFile::decodeName(path)))
        return std::make_unique<TagLib::FileRef>();
    return std::make_unique<TagLib::FileRef>(path.constData(), false, TagLib::AudioProperties::Average);
}

TagWriteResult write(const char* cpath, const char* cbackup, const Operation& change) {
    {
        const auto original = open(QByteArray(cpath));
        if (original->isNull()) return TagWriteCannotOpen;
        if (original->file()->readOnly()) return TagWriteReadOnly;
    }
    // The edit goes into a working copy that replaces the file only once it has been verified (or,
    // where the file must keep its inode, into the file itself after a backup).
    auto begun = WriteTransaction::begin(QFile::decodeName(cpath),
                                         cbackup ? std::optional(QFile::decodeName(QByteArray(cbackup)))
                                                 : std::nullopt);
    if (auto* failure = std::get_if<TagWriteResult>(&begun)) return *failure;
    WriteTransaction& transaction = std::get<WriteTransaction>(begun);
    const QString filePath = transaction.workingPath();

    // TagLib does not notice failed writes, so the audio is fingerprinted before the save and
    // compared after it: a file cut short on a full disk or an audio stream moved by a faulty rewrite
    // shows up. When the edit goes into a copy, the file itself stays untouched (and locked) until
    // the commit, so its fingerprint is taken meanwhile on another thread; the new version's starts
    // as soon as it is saved. Both read with the demuxer FFmpeg chooses for the untouched file.
    const QByteArray demuxer = AudioPayload::demuxer(transaction.target());
    const auto fingerprint = [demuxer](const QString& path) -> std::optional<QByteArray> {
        if (demuxer.isEmpty()) return std::nullopt;
        QByteArray format = demuxer;
        return AudioPayload::digest(path, &format);
    };
    std::future<std::optional<QByteArray>> untouched;
    if (!transaction.inPlace()) untouched = std::async(std::launch::async, fingerprint, transaction.target());

    const QByteArray path = QFile::encodeName(filePath);

    auto ref = open(path);
    if (ref->isNull()) return TagWriteCannotOpen;
    TagLib::File& file = *ref->file();
    if (file.readOnly()) return TagWriteReadOnly;

    TagList tags = tagsIn(file);
    const FileState before = stateOf(tags, file);
    // Our own reading of every tag; a tag we would have to rewrite but cannot read whole is refused.
    auto surgery = edit::SurgicalEdit::open(
        file, filePath, transaction.inPlace() ? raw::FileAccess::read : raw::FileAccess::mapped);
    if (!surgery) return TagWriteWouldLoseData;
    QStringList fill = fillEmpty(tags, *surgery);
    PictureList pictures = before.pictures;
    Ignored ignored;
    if (!change(file, tags, ignored, fill, pictures, *surgery)) return TagWriteFailed;

    const FileState after = stateOf(tags, file, ignored.targets);
    for (const auto& earlier : before.tags) {
        const auto later = std::find_if(after.tags.begin(), after.tags.end(),
                                        [&](const TagState& s) { return s.kind == earlier.kind; });
        if (later == after.tags.end() || !keeps(earlier, *later, ignored, true)) return TagWriteWouldLoseData;
    }
    const bool orderedPictures = !isAPEFamily(file);
    if (!samePictures(surgery->pictures(file), pictures, orderedPictures)) return TagWriteWouldLoseData;
    if (!surgery->checkBeforeSave(file)) return TagWriteWouldLoseData;

    std::optional<QByteArray> payload;
    if (!untouched.valid()) payload = fingerprint(filePath);

    // A save that runs out of room is reported as a success by TagLib: refuse while there is less
    // free space than the new pictures plus a margin for the text (tags grow by little else). The
    // volume is the one the file really lives on, behind any link.
    QStorageInfo volume(QFileInfo(filePath).absolutePath());
    volume.refresh();
    if (!volume.isValid() || volume.bytesAvailable() < newPictureBytes(before.pictures, pictures) + (1 << 20))
        return TagWriteFailed;

    if (const TagWriteResult prepared = transaction.prepareSave(); prepared != TagWriteOK) return prepared;
    auto restore = [&] { transaction.rollback(); };

    if (!surgery->save(file)) {
        ref.reset();
        restore();
        return TagWriteFailed;
    }
    ref.reset();
    transaction.saved();
    {
        QMutexLocker locker(&hookLock());
        if (afterSaveHook()) afterSaveHook()(filePath);
    }
    // The new version must be on the disk before the commit puts it in the file's place. That flush
    // waits on the disk, not the processor, so it runs while the saved file is read back and checked;
    // the commit's own flush then finds little left to do.
    auto flushed = std::async(std::launch::async,
                              [files = FileClone::current(), filePath] { return files->sync(filePath); });
    auto changed = std::async(std::launch::async, fingerprint, filePath);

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
            // A tag we render ourselves is left out when it has no item left; the raw check says
            // whether that was right.
            good = good && (edit::SurgicalEdit::isSurgical(target.kind) ||
                            (target.properties.isEmpty() && target.properties.unsupportedData().isEmpty()));
            continue;
        }
        const bool compareValues = !fill.contains(target.kind);
        good = good && keeps(target, *found, ignored, compareValues) &&
               (!compareValues || holdsChange(target, *found, ignored));
    }
    good = good && samePictures(back.pictures, pictures, orderedPictures);
    reopened.reset();
    good = good && surgery->checkAfter(filePath);
    if (untouched.valid()) payload = untouched.get();
    if (good && payload) good = changed.get() == payload;

    if (!good) {
        restore();
        return TagWriteWouldLoseData;
    }
    flushed.wait();
    return transaction.commit();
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

void addTag(TagList& tags, QStringList& fill, const QString& kind, TagLib::Tag* tag,
            edit::SurgicalEdit& surgery) {
    if (!tag) return;
    if (kind == id3v2Kind) surgery.createId3v2();
    tags.emplace_back(kind, tag);
    fill += fillEmpty(tags, surgery);
}

using Change = std::pair<String, String>; // key, value (empty: remove)

// The changes are made together, in one verified write.
Operation setOperation(std::vector<Change> changes) {
    return [changes = std::move(changes)](TagLib::File& file, TagList& tags, Ignored& ignored,
                                          QStringList& fill, PictureList&, edit::SurgicalEdit& surgery) {
        const bool onlyID3v1 = !tags.empty() && std::all_of(tags.begin(), tags.end(), [](const auto& t) {
            return t.first == id3v1Kind;
        });
        if (tags.empty() || (onlyID3v1 && dynamic_cast<TagLib::MPEG::File*>(&file))) {
            const auto created = createdTag(file);
            if (!created || !created->second) return false;
            addTag(tags, fill, created->first, created->second, surgery);
        }
        bool allHeld = true;
        for (const auto& [key, value] : changes) {
            // Only the key's own native items change, tag by tag; the aliases go with it.
            bool stored = false;
            for (const auto& [kind, tag] : tags) {
                // A surgically edited tag's TagLib object stays as read: an earlier change of this
                // write is only in its target.
                const auto earlier = ignored.targets.find(kind);
                TagLib::PropertyMap target =
                    earlier != ignored.targets.end() ? earlier->second : propertiesOf(tag);
                for (const auto& alias : aliases(key)) {
                    target.erase(alias);
                    if (alias != key && !(alias == "YEAR" && edit::SurgicalEdit::isSurgical(kind)))
                        surgery.set(kind, tag, qtext(alias), QString());
                }
                const bool held = surgery.set(kind, tag, qtext(key), qtext(value));
                if (held && !value.isEmpty()) {
                    target.insert(key, TagLib::StringList(value));
                    // ID3v1 keeps what fits of the value; TagLib's reading of it is not compared.
                    if (kind != id3v1Kind) stored = true;
                }
                if (edit::SurgicalEdit::isSurgical(kind)) ignored.targets[kind] = target;
            }
            for (const auto& alias : aliases(key))
                if (!contains(ignored.keys, alias)) ignored.keys.append(alias);
            // A value that no tag of the file can hold is a failure, not a silent success.
            if (!value.isEmpty() && !stored) allHeld = false;
        }
        return allHeld;
    };
}

Operation coverOperation(QByteArray data, QString mimeType) {
    return [data = std::move(data), mimeType = std::move(mimeType)](
               TagLib::File& file, TagList& tags, Ignored& ignored, QStringList& fill, PictureList& pictures,
               edit::SurgicalEdit& surgery) {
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
                    addTag(tags, fill, id3v2Kind, f->ID3v2Tag(true), surgery);
                else if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file))
                    addTag(tags, fill, id3v2Kind, f->ID3v2Tag(), surgery);
                else if (auto* f = dynamic_cast<TrueAudio::File*>(&file))
                    addTag(tags, fill, id3v2Kind, f->ID3v2Tag(true), surgery);
            }
            if (!hasKind(tags, apeKind)) {
                if (auto* f = dynamic_cast<APE::File*>(&file))
                    addTag(tags, fill, apeKind, f->APETag(true), surgery);
                else if (auto* f = dynamic_cast<WavPack::File*>(&file))
                    addTag(tags, fill, apeKind, f->APETag(true), surgery);
                else if (auto* f = dynamic_cast<MPC::File*>(&file))
                    addTag(tags, fill, apeKind, f->APETag(true), surgery);
            }
        }
        return surgery.setPictures(file, pictures);
    };
}

} // namespace

namespace TagWriterTesting {
void setAfterSaveHook(std::function<void(const QString&)> hook) {
    QMutexLocker locker(&hookLock());
    afterSaveHook() = std::move(hook);
}
} // namespace TagWriterTesting

std::optional<std::vector<std::optional<QString>>> TagProperties::read(const QString& path,
                                                                       const std::vector<QByteArray>& keys) {
    try {
        const auto ref = open(QFile::encodeName(path));
        if (ref->isNull()) return std::nullopt;
        TagList tags = tagsIn(*ref->file());
        // ID3v1 holds a cut copy at best.
        std::stable_partition(tags.begin(), tags.end(), [](const auto& t) { return t.first != id3v1Kind; });
        std::vector<TagLib::PropertyMap> maps;
        for (const auto& tag : tags)
            maps.push_back(propertiesOf(tag.second));
        std::vector<std::optional<QString>> values;
        for (const QByteArray& key : keys) {
            const String upper = String(key.constData(), String::UTF8).upper();
            std::optional<QString> value;
            for (const auto& map : maps)
                if (const auto found = map.find(upper); found != map.end() && !found->second.isEmpty()) {
                    value = qtext(found->second.front());
                    break;
                }
            values.push_back(std::move(value));
        }
        return values;
    } catch (...) {
        return std::nullopt;
    }
}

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
        return auralens::write(path, backupPath, auralens::setOperation({{upperKey, text}}));
    } catch (...) {
        return TagWriteFailed;
    }
}

TagWriteResult TagWriterSetMany(const char* path, const char* const* keys, const char* const* values,
                                size_t count, const char* backupPath) {
    if (!path || !keys || !values || count == 0) return TagWriteFailed;
    try {
        std::vector<auralens::Change> changes;
        for (size_t i = 0; i < count; ++i) {
            if (!keys[i] || !*keys[i]) return TagWriteFailed;
            const TagLib::String upperKey = TagLib::String(keys[i], TagLib::String::UTF8).upper();
            // The same key twice would leave it to the order which value is verified.
            for (const auto& change : changes)
                if (change.first == upperKey) return TagWriteFailed;
            changes.emplace_back(upperKey, TagLib::String(values[i] ? values[i] : "", TagLib::String::UTF8));
        }
        return auralens::write(path, backupPath, auralens::setOperation(std::move(changes)));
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
