#include "tagging/edit/PictureAccess.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <functional>
#include <vector>

namespace auralens::PictureAccess {

namespace {

// The picture types of ID3v2, FLAC and ASF share one numbering.
const std::array<QString, 21>& typeNames() {
    static const std::array<QString, 21> names = {
        QStringLiteral("Other"),
        QStringLiteral("File Icon"),
        QStringLiteral("Other File Icon"),
        QStringLiteral("Front Cover"),
        QStringLiteral("Back Cover"),
        QStringLiteral("Leaflet Page"),
        QStringLiteral("Media"),
        QStringLiteral("Lead Artist"),
        QStringLiteral("Artist"),
        QStringLiteral("Conductor"),
        QStringLiteral("Band"),
        QStringLiteral("Composer"),
        QStringLiteral("Lyricist"),
        QStringLiteral("Recording Location"),
        QStringLiteral("During Recording"),
        QStringLiteral("During Performance"),
        QStringLiteral("Movie Screen Capture"),
        QStringLiteral("Coloured Fish"),
        QStringLiteral("Illustration"),
        QStringLiteral("Band Logo"),
        QStringLiteral("Publisher Logo"),
    };
    return names;
}

} // namespace

QString typeName(int type) {
    return type >= 0 && size_t(type) < typeNames().size() ? typeNames()[size_t(type)] : typeNames()[0];
}

int typeNumber(const QString& name) {
    for (size_t i = 0; i < typeNames().size(); ++i)
        if (typeNames()[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return 0;
}

namespace {

QByteArray bytes(const TagLib::ByteVector& v) {
    return QByteArray(v.data(), qsizetype(v.size()));
}
TagLib::ByteVector vector(const QByteArray& b) {
    return TagLib::ByteVector(b.constData(), unsigned(b.size()));
}
QString text(const TagLib::String& s) {
    return QString::fromStdString(s.to8Bit(true));
}
TagLib::String string(const QString& s) {
    return TagLib::String(s.toStdString(), TagLib::String::UTF8);
}

bool samePicture(const Picture& a, const Picture& b) {
    return a.value(dataKey).toByteArray() == b.value(dataKey).toByteArray() &&
           a.value(mimeTypeKey).toString() == b.value(mimeTypeKey).toString() &&
           a.value(pictureTypeKey).toString() == b.value(pictureTypeKey).toString() &&
           a.value(descriptionKey).toString() == b.value(descriptionKey).toString();
}

// Matches the stored pictures against the target list: `keep[i]` tells whether stored picture i is
// wanted as it is; the targets not matched are returned for adding.
PictureList reconcile(const PictureList& stored, const PictureList& target, std::vector<bool>& keep) {
    std::vector<bool> used(size_t(target.size()), false);
    keep.assign(size_t(stored.size()), false);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        for (qsizetype j = 0; j < target.size(); ++j) {
            if (!used[size_t(j)] && samePicture(stored[i], target[j])) {
                used[size_t(j)] = true;
                keep[size_t(i)] = true;
                break;
            }
        }
    }
    PictureList added;
    for (qsizetype j = 0; j < target.size(); ++j)
        if (!used[size_t(j)]) added.append(target[j]);
    return added;
}

// --- ID3v2 APIC ---

PictureList id3v2Pictures(TagLib::ID3v2::Tag* tag) {
    PictureList list;
    if (!tag) return list;
    for (auto* frame : tag->frameList("APIC")) {
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!apic) continue;
        list.append(picture(bytes(apic->picture()), text(apic->mimeType()), typeName(apic->type()),
                            text(apic->description())));
    }
    return list;
}

bool setID3v2Pictures(TagLib::ID3v2::Tag* tag, const std::function<TagLib::ID3v2::Tag*()>& create,
                      const PictureList& target) {
    if (!tag) {
        if (target.isEmpty()) return true;
        tag = create();
        if (!tag) return false;
    }
    std::vector<TagLib::ID3v2::AttachedPictureFrame*> frames;
    PictureList stored;
    for (auto* frame : tag->frameList("APIC")) {
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!apic) continue;
        frames.push_back(apic);
        stored.append(picture(bytes(apic->picture()), text(apic->mimeType()), typeName(apic->type()),
                              text(apic->description())));
    }
    std::vector<bool> keep;
    const PictureList added = reconcile(stored, target, keep);
    for (size_t i = 0; i < frames.size(); ++i)
        if (!keep[i]) tag->removeFrame(frames[i]);
    for (const auto& p : added) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        const QString description = p.value(descriptionKey).toString();
        bool latin1 = true;
        for (const QChar c : description)
            latin1 = latin1 && c.unicode() <= 0xFF;
        frame->setTextEncoding(latin1 ? TagLib::String::Latin1 : TagLib::String::UTF8);
        frame->setDescription(string(description));
        frame->setMimeType(string(p.value(mimeTypeKey).toString()));
        frame->setType(
            TagLib::ID3v2::AttachedPictureFrame::Type(typeNumber(p.value(pictureTypeKey).toString())));
        frame->setPicture(vector(p.value(dataKey).toByteArray()));
        tag->addFrame(frame);
    }
    return true;
}

// --- FLAC picture blocks (FLAC files and Xiph comments share the type) ---

Picture flacPicture(const TagLib::FLAC::Picture* p) {
    return picture(bytes(p->data()), text(p->mimeType()), typeName(p->type()), text(p->description()));
}

TagLib::FLAC::Picture* newFlacPicture(const Picture& p) {
    auto* result = new TagLib::FLAC::Picture;
    result->setData(vector(p.value(dataKey).toByteArray()));
    result->setMimeType(string(p.value(mimeTypeKey).toString()));
    result->setType(TagLib::FLAC::Picture::Type(typeNumber(p.value(pictureTypeKey).toString())));
    result->setDescription(string(p.value(descriptionKey).toString()));
    return result;
}

template <typename Owner> PictureList blockPictures(Owner* owner) {
    PictureList list;
    for (auto* p : owner->pictureList())
        list.append(flacPicture(p));
    return list;
}

// The blocks are taken out and put back in the target's order, so a new front cover comes first;
// blocks that stay keep their objects (and so every field TagLib read).
template <typename Owner> bool setBlockPictures(Owner* owner, const PictureList& target) {
    std::vector<TagLib::FLAC::Picture*> blocks;
    PictureList stored;
    for (auto* p : owner->pictureList()) {
        blocks.push_back(p);
        stored.append(flacPicture(p));
    }
    std::vector<bool> used(blocks.size(), false);
    std::vector<TagLib::FLAC::Picture*> ordered;
    for (const auto& p : target) {
        TagLib::FLAC::Picture* found = nullptr;
        for (size_t i = 0; i < blocks.size() && !found; ++i) {
            if (!used[i] && samePicture(stored[qsizetype(i)], p)) {
                used[i] = true;
                found = blocks[i];
            }
        }
        ordered.push_back(found ? found : newFlacPicture(p));
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        owner->removePicture(blocks[i], !used[i]);
    for (auto* p : ordered)
        owner->addPicture(p);
    return true;
}

// --- MP4 covr ---

QString mp4MimeType(TagLib::MP4::CoverArt::Format format, const QByteArray& data) {
    switch (format) {
    case TagLib::MP4::CoverArt::JPEG:
        return QStringLiteral("image/jpeg");
    case TagLib::MP4::CoverArt::PNG:
        return QStringLiteral("image/png");
    case TagLib::MP4::CoverArt::GIF:
        return QStringLiteral("image/gif");
    case TagLib::MP4::CoverArt::BMP:
        return QStringLiteral("image/bmp");
    default:
        return sniffedMimeType(data);
    }
}

PictureList mp4Pictures(TagLib::MP4::Tag* tag) {
    PictureList list;
    if (!tag || !tag->contains("covr")) return list;
    for (const auto& art : tag->item("covr").toCoverArtList()) {
        const QByteArray data = bytes(art.data());
        list.append(
            picture(data, mp4MimeType(art.format(), data), QString::fromLatin1(frontCover), QString()));
    }
    return list;
}

bool setMP4Pictures(TagLib::MP4::Tag* tag, const PictureList& target) {
    if (!tag) return target.isEmpty();
    // One item holds all covers; it is rebuilt only when the list differs.
    const PictureList stored = mp4Pictures(tag);
    std::vector<bool> keep;
    if (reconcile(stored, target, keep).isEmpty() && std::find(keep.begin(), keep.end(), false) == keep.end())
        return true;
    if (target.isEmpty()) {
        tag->removeItem("covr");
        return true;
    }
    const auto original =
        tag->contains("covr") ? tag->item("covr").toCoverArtList() : TagLib::MP4::CoverArtList();
    TagLib::MP4::CoverArtList list;
    for (const auto& p : target) {
        const QByteArray data = p.value(dataKey).toByteArray();
        const QString mime = p.value(mimeTypeKey).toString();
        TagLib::MP4::CoverArt::Format format = TagLib::MP4::CoverArt::Unknown;
        if (mime == u"image/jpeg")
            format = TagLib::MP4::CoverArt::JPEG;
        else if (mime == u"image/png")
            format = TagLib::MP4::CoverArt::PNG;
        else if (mime == u"image/gif")
            format = TagLib::MP4::CoverArt::GIF;
        else if (mime == u"image/bmp")
            format = TagLib::MP4::CoverArt::BMP;
        // An unchanged cover keeps the format code it was stored with.
        for (const auto& art : original)
            if (bytes(art.data()) == data) format = art.format();
        list.append(TagLib::MP4::CoverArt(format, vector(data)));
    }
    tag->setItem("covr", TagLib::MP4::Item(list));
    return true;
}

// --- ASF WM/Picture ---

PictureList asfPictures(TagLib::ASF::Tag* tag) {
    PictureList list;
    if (!tag || !tag->contains("WM/Picture")) return list;
    for (const auto& attribute : tag->attribute("WM/Picture")) {
        const auto p = attribute.toPicture();
        if (!p.isValid()) continue;
        list.append(
            picture(bytes(p.picture()), text(p.mimeType()), typeName(p.type()), text(p.description())));
    }
    return list;
}

bool setASFPictures(TagLib::ASF::Tag* tag, const PictureList& target) {
    if (!tag) return target.isEmpty();
    const TagLib::ASF::AttributeList original =
        tag->contains("WM/Picture") ? tag->attribute("WM/Picture") : TagLib::ASF::AttributeList();
    PictureList stored;
    std::vector<TagLib::ASF::Attribute> attributes;
    for (const auto& attribute : original) {
        const auto p = attribute.toPicture();
        stored.append(p.isValid() ? picture(bytes(p.picture()), text(p.mimeType()), typeName(p.type()),
                                            text(p.description()))
                                  : Picture());
        attributes.push_back(attribute);
    }
    std::vector<bool> keep;
    const PictureList added = reconcile(stored, target, keep);
    TagLib::ASF::AttributeList list;
    for (const auto& p : added) {
        TagLib::ASF::Picture asf;
        asf.setPicture(vector(p.value(dataKey).toByteArray()));
        asf.setMimeType(string(p.value(mimeTypeKey).toString()));
        asf.setType(TagLib::ASF::Picture::Type(typeNumber(p.value(pictureTypeKey).toString())));
        asf.setDescription(string(p.value(descriptionKey).toString()));
        list.append(TagLib::ASF::Attribute(asf));
    }
    for (size_t i = 0; i < attributes.size(); ++i)
        if (keep[i]) list.append(attributes[i]);
    if (list.isEmpty())
        tag->removeItem("WM/Picture");
    else
        tag->setAttribute("WM/Picture", list);
    return true;
}

// --- APE "Cover Art (…)" binary items: the description as a file name, a NUL, then the image ---

QString apeTypeSuffix(const QString& pictureType) {
    if (pictureType == u"Front Cover") return QStringLiteral("Front");
    if (pictureType == u"Back Cover") return QStringLiteral("Back");
    return pictureType.isEmpty() ? QStringLiteral("Other") : pictureType;
}

QString apePictureType(const QString& suffix) {
    if (suffix.compare(u"Front", Qt::CaseInsensitive) == 0) return QStringLiteral("Front Cover");
    if (suffix.compare(u"Back", Qt::CaseInsensitive) == 0) return QStringLiteral("Back Cover");
    for (const auto& name : typeNames())
        if (name.compare(suffix, Qt::CaseInsensitive) == 0) return name;
    return suffix;
}

bool isAPECoverKey(const QString& key) {
    return key.startsWith(u"COVER ART (", Qt::CaseInsensitive) && key.endsWith(u')');
}

Picture apePicture(const QString& key, const TagLib::APE::Item& item) {
    const QByteArray data = bytes(item.binaryData());
    const qsizetype nul = data.indexOf('\0');
    const QString description = nul < 0 ? QString() : QString::fromUtf8(data.left(nul));
    const QByteArray image = nul < 0 ? data : data.mid(nul + 1);
    const QString suffix = key.mid(11, key.size() - 12);
    return picture(image, sniffedMimeType(image), apePictureType(suffix), description);
}

PictureList apePictures(TagLib::APE::Tag* tag) {
    PictureList list;
    if (!tag) return list;
    for (const auto& [key, item] : tag->itemListMap()) {
        const QString name = text(key);
        if (item.type() == TagLib::APE::Item::Binary && isAPECoverKey(name))
            list.append(apePicture(name, item));
    }
    return list;
}

bool setAPEPictures(TagLib::APE::Tag* tag, const std::function<TagLib::APE::Tag*()>& create,
                    const PictureList& target) {
    if (!tag) {
        if (target.isEmpty()) return true;
        tag = create();
        if (!tag) return false;
    }
    std::vector<TagLib::String> keys;
    PictureList stored;
    for (const auto& [key, item] : tag->itemListMap()) {
        const QString name = text(key);
        if (item.type() == TagLib::APE::Item::Binary && isAPECoverKey(name)) {
            keys.push_back(key);
            stored.append(apePicture(name, item));
        }
    }
    std::vector<bool> keep;
    const PictureList added = reconcile(stored, target, keep);
    for (size_t i = 0; i < keys.size(); ++i)
        if (!keep[i]) tag->removeItem(keys[i]);
    for (const auto& p : added) {
        const TagLib::String key =
            string(u"Cover Art (" + apeTypeSuffix(p.value(pictureTypeKey).toString()) + u')');
        // One item per key: a second picture of the same kind has nowhere to go.
        if (tag->itemListMap().contains(key.upper())) return false;
        QByteArray data = p.value(descriptionKey).toString().toUtf8();
        data.append('\0');
        data.append(p.value(dataKey).toByteArray());
        tag->setItem(key, TagLib::APE::Item(key, vector(data), true));
    }
    return true;
}

TagLib::Ogg::XiphComment* xiphOf(TagLib::File& file) {
    return dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag());
}

} // namespace

Picture picture(const QByteArray& data, const QString& mimeType, const QString& pictureType,
                const QString& description) {
    return Picture{{dataKey, data},
                   {mimeTypeKey, mimeType},
                   {pictureTypeKey, pictureType},
                   {descriptionKey, description}};
}

QString sniffedMimeType(const QByteArray& data) {
    if (data.startsWith("\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
    if (data.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("image/png");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) return QStringLiteral("image/gif");
    if (data.startsWith("BM")) return QStringLiteral("image/bmp");
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
    return QString();
}

PictureList pictures(TagLib::File& file) {
    using namespace TagLib;
    if (auto* f = dynamic_cast<MPEG::File*>(&file)) return id3v2Pictures(f->ID3v2Tag(false));
    if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file)) return id3v2Pictures(f->ID3v2Tag());
    if (auto* f = dynamic_cast<RIFF::AIFF::File*>(&file)) return id3v2Pictures(f->tag());
    if (auto* f = dynamic_cast<TrueAudio::File*>(&file)) return id3v2Pictures(f->ID3v2Tag(false));
    if (auto* f = dynamic_cast<FLAC::File*>(&file)) return blockPictures(f);
    if (auto* f = dynamic_cast<APE::File*>(&file)) return apePictures(f->APETag(false));
    if (auto* f = dynamic_cast<WavPack::File*>(&file)) return apePictures(f->APETag(false));
    if (auto* f = dynamic_cast<MPC::File*>(&file)) return apePictures(f->APETag(false));
    if (auto* f = dynamic_cast<MP4::File*>(&file)) return mp4Pictures(f->tag());
    if (auto* f = dynamic_cast<ASF::File*>(&file)) return asfPictures(f->tag());
    if (auto* xiph = xiphOf(file)) return blockPictures(xiph);
    return {};
}

bool setPictures(TagLib::File& file, const PictureList& target) {
    using namespace TagLib;
    if (auto* f = dynamic_cast<MPEG::File*>(&file))
        return setID3v2Pictures(
            f->ID3v2Tag(false), [f] { return f->ID3v2Tag(true); }, target);
    if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file))
        return setID3v2Pictures(
            f->ID3v2Tag(), [f] { return f->ID3v2Tag(); }, target);
    if (auto* f = dynamic_cast<RIFF::AIFF::File*>(&file))
        return setID3v2Pictures(
            f->tag(), [f] { return f->tag(); }, target);
    if (auto* f = dynamic_cast<TrueAudio::File*>(&file))
        return setID3v2Pictures(
            f->ID3v2Tag(false), [f] { return f->ID3v2Tag(true); }, target);
    if (auto* f = dynamic_cast<FLAC::File*>(&file)) return setBlockPictures(f, target);
    if (auto* f = dynamic_cast<APE::File*>(&file))
        return setAPEPictures(
            f->APETag(false), [f] { return f->APETag(true); }, target);
    if (auto* f = dynamic_cast<WavPack::File*>(&file))
        return setAPEPictures(
            f->APETag(false), [f] { return f->APETag(true); }, target);
    if (auto* f = dynamic_cast<MPC::File*>(&file))
        return setAPEPictures(
            f->APETag(false), [f] { return f->APETag(true); }, target);
    if (auto* f = dynamic_cast<MP4::File*>(&file)) return setMP4Pictures(f->tag(), target);
    if (auto* f = dynamic_cast<ASF::File*>(&file)) return setASFPictures(f->tag(), target);
    if (auto* xiph = xiphOf(file)) return setBlockPictures(xiph, target);
    return target.isEmpty();
}

} // namespace auralens::PictureAccess
