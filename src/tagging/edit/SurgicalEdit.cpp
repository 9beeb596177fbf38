#include "SurgicalEdit.h"

#include "FileRegions.h"
#include "tagging/raw/EndTagReader.h"
#include "tagging/raw/Id3v2Reader.h"
#include "tagging/raw/Mp4Reader.h"
#include "tagging/raw/RawTagReader.h"
#include "tagging/raw/RiffReader.h"
#include "tagging/raw/VorbisReader.h"

#include <QFile>
#include <QRandomGenerator>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/modtag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace auralens::edit {

namespace {

template <typename... Classes> bool isA(TagLib::File& file) {
    return ((dynamic_cast<Classes*>(&file) != nullptr) || ...);
}

TagLib::APE::Tag* apeTagOf(TagLib::File& file) {
    using namespace TagLib;
    if (auto* f = dynamic_cast<MPEG::File*>(&file)) return f->APETag(false);
    if (auto* f = dynamic_cast<APE::File*>(&file)) return f->APETag(false);
    if (auto* f = dynamic_cast<WavPack::File*>(&file)) return f->APETag(false);
    if (auto* f = dynamic_cast<MPC::File*>(&file)) return f->APETag(false);
    return nullptr;
}

QStringList id3v1Fields(const QString& key) {
    if (key == u"TITLE") return {QStringLiteral("title")};
    if (key == u"ARTIST") return {QStringLiteral("artist")};
    if (key == u"ALBUM") return {QStringLiteral("album")};
    if (key == u"DATE" || key == u"YEAR") return {QStringLiteral("year")};
    if (key == u"COMMENT") return {QStringLiteral("comment")};
    if (key == u"TRACKNUMBER") return {QStringLiteral("track"), QStringLiteral("comment")};
    if (key == u"GENRE") return {QStringLiteral("genre")};
    return {};
}

} // namespace

bool SurgicalEdit::isSurgical(const QString& kind) {
    return kind == u"ID3v2" || kind == u"INFO" || kind == u"ID3v1";
}

QString SurgicalEdit::rawKind(const QString& kind) const {
    if (kind != u"main") return kind;
    return fileClass_;
}

std::optional<SurgicalEdit> SurgicalEdit::open(TagLib::File& file, const QString& path,
                                               raw::FileAccess access) {
    std::optional<SurgicalEdit> opened;
    // Everything kept from the bytes is copied out of them: they are mapped only during the call.
    if (!raw::withFileBytes(path, access, [&](QByteArrayView bytes) { opened = open(file, bytes); }))
        return std::nullopt;
    if (opened) opened->access_ = access;
    return opened;
}

std::optional<SurgicalEdit> SurgicalEdit::open(TagLib::File& file, QByteArrayView bytes) {
    using namespace TagLib;
    SurgicalEdit s;
    s.before_ = raw::readRawTags(bytes);
    if (isA<MP4::File>(file)) {
        s.fileClass_ = QStringLiteral("MP4");
        if (const auto mp4 = raw::readMp4Path(bytes); mp4 && mp4->path.size() == 4) {
            const raw::Mp4Atom& ilst = mp4->path.back();
            QStringList seen;
            for (const auto& child :
                 raw::mp4Children(bytes, ilst.offset + ilst.header, ilst.offset + ilst.size)) {
                const QByteArrayView atom = bytes.sliced(child.offset, child.size);
                const QString id = raw::mp4ItemId(atom);
                if (seen.contains(id))
                    s.mp4Extras_.push_back({id, atom.toByteArray()});
                else
                    seen << id;
            }
        }
    } else if (isA<ASF::File>(file)) {
        s.fileClass_ = QStringLiteral("ASF");
        s.asfObjects_ = raw::asfAttributeObjects(bytes);
    } else if (dynamic_cast<Ogg::XiphComment*>(file.tag()) || isA<FLAC::File>(file))
        s.fileClass_ = QStringLiteral("Xiph");
    else
        s.fileClass_ = QStringLiteral("main");

    std::optional<raw::Id3v2Tag> id3;
    s.picturesInId3v2_ = isA<MPEG::File, TrueAudio::File, RIFF::WAV::File, RIFF::AIFF::File>(file);
    if (isA<MPEG::File, TrueAudio::File, FLAC::File>(file)) {
        s.id3v2Place_ = Place::leading;
        id3 = raw::readId3v2(bytes);
    } else if (isA<RIFF::WAV::File, RIFF::AIFF::File>(file)) {
        s.id3v2Place_ = Place::chunk;
        if (const auto layout = raw::readRiff(bytes)) {
            const int index = raw::id3Chunk(*layout);
            if (index >= 0) {
                const auto& c = layout->chunks[size_t(index)];
                id3 = raw::readId3v2(
                    bytes.sliced(c.offset + 8, std::min<qint64>(c.size, bytes.size() - c.offset - 8)));
                // A chunk that does not hold a tag is not ours to replace.
                if (!id3) return std::nullopt;
            }
            const int info = layout->bigEndian ? -1 : raw::infoChunk(*layout, bytes);
            if (info >= 0) {
                const auto& c = layout->chunks[size_t(info)];
                s.info_ = InfoEdit(
                    bytes.sliced(c.offset + 12, std::min<qint64>(c.size, bytes.size() - c.offset - 8) - 4));
            }
        }
    }
    if (id3) {
        s.id3v2_ = Id3v2Edit::from(*id3);
        if (!s.id3v2_) return std::nullopt;
    }
    if (isA<MPEG::File, FLAC::File, APE::File, WavPack::File, MPC::File, TrueAudio::File>(file) &&
        raw::hasId3v1(bytes))
        s.id3v1_ = Id3v1Edit(bytes.last(128).toByteArray());
    return s;
}

void SurgicalEdit::createId3v2() {
    if (!id3v2_) {
        id3v2_ = Id3v2Edit::created();
        id3v2Created_ = true;
    }
}

bool SurgicalEdit::set(const QString& kind, TagLib::Tag* tag, const QString& key, const QString& value) {
    using namespace TagLib;
    if (kind == u"ID3v2") {
        if (id3v2Place_ == Place::none) return false;
        createId3v2();
        id3v2_->set(key, value);
        return true;
    }
    if (kind == u"INFO") {
        if (!info_) info_ = InfoEdit();
        const bool held = info_->set(key, value);
        infoChanged_ = infoChanged_ || held;
        return held;
    }
    if (kind == u"ID3v1") {
        if (!id3v1_) return false;
        const bool held = id3v1_->set(key, value);
        id3v1Changed_ = id3v1Changed_ || held;
        touched_[kind].all << id3v1Fields(key);
        return held;
    }
    const QString rk = rawKind(kind);
    Touched& touched = touched_[rk];
    nativeChanged_ = true;
    if (auto* t = dynamic_cast<Ogg::XiphComment*>(tag)) return setXiph(*t, key, value, touched);
    if (auto* t = dynamic_cast<APE::Tag*>(tag)) return setAPE(*t, key, value, touched);
    if (auto* t = dynamic_cast<ASF::Tag*>(tag)) return setASF(*t, key, value, touched);
    if (auto* t = dynamic_cast<MP4::Tag*>(tag)) {
        // Where a name has several atoms, readers that keep one value (FFmpeg, so the panel) show
        // the last: that one is edited here, and TagLib's item — the first — stays as it is.
        const QString atom = mp4Atom(key);
        const auto last = std::find_if(mp4Extras_.rbegin(), mp4Extras_.rend(),
                                       [&](const Mp4Extra& e) { return e.id == atom; });
        if (last == mp4Extras_.rend()) return setMP4(*t, key, value, touched);
        touched.all << atom;
        if (value.isEmpty()) {
            mp4Extras_.erase(std::next(last).base());
            return true;
        }
        const auto replaced = mp4AtomWithValue(last->atom, key, value);
        if (!replaced) return false;
        last->atom = *replaced;
        return true;
    }
    if (auto* t = dynamic_cast<Mod::Tag*>(tag)) {
        PropertyMap map = t->properties();
        const String k(key.toStdString(), String::UTF8);
        map.erase(k);
        if (!value.isEmpty()) map.insert(k, StringList(String(value.toStdString(), String::UTF8)));
        t->setProperties(map);
        return value.isEmpty() || t->properties().contains(k);
    }
    return false;
}

PictureAccess::PictureList SurgicalEdit::pictures(TagLib::File& file) const {
    if (picturesInId3v2_) return id3v2_ ? id3v2_->pictures() : PictureAccess::PictureList();
    return PictureAccess::pictures(file);
}

bool SurgicalEdit::setPictures(TagLib::File& file, const PictureAccess::PictureList& list) {
    if (picturesInId3v2_) {
        if (!id3v2_ && list.isEmpty()) return true;
        createId3v2();
        id3v2_->setPictures(list);
        return true;
    }
    const bool ape = apeTagOf(file) || isA<TagLib::APE::File, TagLib::WavPack::File, TagLib::MPC::File>(file);
    const QString rk = ape ? QStringLiteral("APE") : fileClass_;
    Touched& touched = touched_[rk];
    touched.all << (ape            ? QStringLiteral("COVER ART (*")
                    : rk == u"MP4" ? QStringLiteral("covr")
                    : rk == u"ASF" ? QStringLiteral("WM/Picture")
                                   : QStringLiteral("PICTURE"));
    nativeChanged_ = true;
    return PictureAccess::setPictures(file, list);
}

bool SurgicalEdit::matches(const QString& id, const QStringList& patterns) {
    for (const auto& p : patterns)
        if (p.endsWith(u'*') ? id.startsWith(p.chopped(1)) : id == p) return true;
    return false;
}

SurgicalEdit::Allowance SurgicalEdit::allowance(const QString& rk) const {
    Allowance a;
    a.anyAdded = filled_.contains(rk);
    if (rk == u"ID3v2" && id3v2_) {
        a.exact = id3v2_->removed();
        a.added = id3v2_->written();
    } else if (rk == u"INFO" && info_) {
        a.exact = info_->removed();
        a.added = info_->written();
    } else if (const auto found = touched_.find(rk); found != touched_.end()) {
        a.all = found->second.all;
        a.shown = found->second.shown;
        a.added = a.all + a.shown;
    }
    return a;
}

bool SurgicalEdit::keeps(const raw::RawItems& before, const raw::RawItems& after, const Allowance& a) const {
    raw::RawItems allowed = a.exact;
    QStringList seen;
    for (auto item = before.rbegin(); item != before.rend(); ++item) {
        if (matches(item->id, a.all)) {
            allowed.push_back(*item);
        } else if (a.shown.contains(item->id) && !seen.contains(item->id)) {
            seen << item->id;
            allowed.push_back(*item);
        }
    }
    if (!raw::missingItems(raw::missingItems(before, after), allowed).empty()) return false;
    if (a.anyAdded) return true;
    for (const auto& item : raw::missingItems(after, before))
        if (!matches(item.id, a.added)) return false;
    return true;
}

bool SurgicalEdit::checkBeforeSave(TagLib::File& file) const {
    auto beforeItems = [&](const QString& kind) {
        const raw::RawTag* t = raw::findKind(before_, kind);
        return t ? t->items : raw::RawItems();
    };
    if (id3v2_ &&
        !keeps(beforeItems(QStringLiteral("ID3v2")), id3v2_->items(), allowance(QStringLiteral("ID3v2"))))
        return false;
    if (info_ &&
        !keeps(beforeItems(QStringLiteral("INFO")), info_->items(), allowance(QStringLiteral("INFO"))))
        return false;
    if (id3v1_ && !keeps(beforeItems(QStringLiteral("ID3v1")), raw::id3v1Items(id3v1_->block()),
                         allowance(QStringLiteral("ID3v1"))))
        return false;
    if (auto* ape = apeTagOf(file); ape && nativeChanged_) {
        const TagLib::ByteVector r = ape->render();
        const raw::RawItems items = raw::apeItems(QByteArrayView(r.data(), r.size()));
        if (!keeps(beforeItems(QStringLiteral("APE")), items, allowance(QStringLiteral("APE")))) return false;
    }
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag()); xiph && nativeChanged_) {
        const TagLib::ByteVector r = xiph->render(false);
        const raw::RawItems items = raw::vorbisCommentItems(QByteArrayView(r.data(), r.size()));
        if (!keeps(beforeItems(QStringLiteral("Xiph")), items, allowance(QStringLiteral("Xiph"))))
            return false;
    }
    return true;
}

// TagLib 1.13 reads only the first atom of a name and so drops the others on save. They are put back
// without moving anything TagLib placed: TagLib saves a stand-in atom of exactly their size, whose
// name sorts after every other (so they stay after the first atom of their name, as readers expect),
// and its bytes are then overwritten with them.
bool SurgicalEdit::saveMp4KeepingExtras(TagLib::MP4::File& file) {
    using namespace TagLib;
    QByteArray extras;
    for (const auto& e : mp4Extras_)
        extras += e.atom;
    // A stand-in is a text atom: 8 bytes of header, 16 of data atom header, then the text.
    constexpr qsizetype standInHeader = 24;
    if (extras.size() < standInHeader) return false;
    const QByteArray name("\xFF\xFF\xFF\xFF", 4);
    const qsizetype length = extras.size() - standInHeader;
    QByteArray text =
        QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    text = length >= text.size() ? text + QByteArray(length - text.size(), 'x') : text.left(length);
    const String key(name.constData(), String::Latin1);
    file.tag()->setItem(key, MP4::Item(StringList(String(text.constData(), String::UTF8))));
    const bool saved = file.save();
    file.tag()->removeItem(key);
    if (!saved) return false;
    const QByteArray standIn = mp4TextAtom(name, text);
    const ByteVector pattern(standIn.constData(), unsigned(standIn.size()));
    const long at = file.find(pattern);
    if (at < 0 || file.find(pattern, at + 1) >= 0) return false;
    file.seek(at, File::Beginning);
    file.writeBlock(ByteVector(extras.constData(), unsigned(extras.size())));
    return true;
}

bool SurgicalEdit::save(TagLib::File& file) {
    using namespace TagLib;
    bool tagLibSaved = false;
    if (auto* f = dynamic_cast<MPEG::File*>(&file)) {
        // ID3v2 and ID3v1 are written below; TagLib writes only the APE tag.
        if (nativeChanged_ && (f->hasAPETag() || f->APETag(false))) {
            if (!f->save(MPEG::File::APE, File::StripNone, ID3v2::v4, File::DoNotDuplicate)) return false;
            tagLibSaved = true;
        }
    } else if (isA<RIFF::WAV::File, RIFF::AIFF::File, TrueAudio::File>(file)) {
        // Every tag of these is written below.
    } else if (auto* f = dynamic_cast<MP4::File*>(&file); f && nativeChanged_ && !mp4Extras_.empty()) {
        if (!saveMp4KeepingExtras(*f)) return false;
        tagLibSaved = true;
    } else if (nativeChanged_) {
        if (auto* f = dynamic_cast<ASF::File*>(&file)) arrangeASFForSave(*f->tag(), asfObjects_);
        if (!file.save()) return false;
        tagLibSaved = true;
    }
    if (id3v1_ && (id3v1Changed_ || tagLibSaved) && !FileRegions::replaceId3v1(file, id3v1_->block()))
        return false;
    if (id3v2_ && (id3v2_->changed() || id3v2Created_ || (tagLibSaved && id3v2Place_ == Place::leading))) {
        if (id3v2Place_ == Place::leading) {
            if (!FileRegions::replaceLeadingId3v2(file, id3v2_->render(FileRegions::leadingId3v2Size(file))))
                return false;
        } else if (id3v2Place_ == Place::chunk) {
            const QByteArray tag = id3v2_->render(FileRegions::chunkSize(file, FileRegions::Chunk::id3));
            if (!FileRegions::replaceChunk(file, FileRegions::Chunk::id3, tag)) return false;
        }
    }
    if (info_ && infoChanged_ &&
        !FileRegions::replaceChunk(file, FileRegions::Chunk::info,
                                   info_->isEmpty() ? QByteArray() : info_->render()))
        return false;
    return true;
}

bool SurgicalEdit::checkAfter(const QString& path) const {
    const auto after = raw::readRawTags(path, access_);
    if (!after) return false;
    for (const auto& earlier : before_) {
        const raw::RawTag* later = raw::findKind(*after, earlier.kind);
        if (!keeps(earlier.items, later ? later->items : raw::RawItems(), allowance(earlier.kind)))
            return false;
    }
    for (const auto& later : *after) {
        if (raw::findKind(before_, later.kind)) continue;
        if (!keeps({}, later.items, allowance(later.kind))) return false;
    }
    return true;
}

} // namespace auralens::edit
