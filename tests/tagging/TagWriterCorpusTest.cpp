// The write-safety suite: every editable key set and cleared, the cover set, replaced and removed,
// on files of every writable format tagged by outside tools. After each write an outside reader
// (python3-mutagen, FFmpeg) decides: either the write succeeded and nothing but the change moved, or
// it was refused and the file is byte for byte what it was.
#include "common/Media.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include "platform/FileClone.h"
#include "tagging/TagBackup.h"
#include "tagging/TagWriter.h"

#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/FileCloneLinux.h"
#endif

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace auralens {
namespace {

#ifdef AURALENS_PLATFORM_LINUX
const bool linuxClone = [] {
    FileClone::install(std::make_shared<FileCloneLinux>());
    return true;
}();
#endif

struct Figures {
    int files = 0;
    int operations = 0;
    int succeeded = 0;
    int refused = 0;
    int valuesLost = 0;
    int changedAfterRefusal = 0;
};
Figures figures;

class FiguresReport : public ::testing::Environment {
public:
    void TearDown() override {
        if (figures.operations == 0) return;
        std::printf("[write safety] %d files x %d operations = %d writes: %d succeeded, %d refused; "
                    "values lost: %d; files changed after a refusal: %d\n",
                    figures.files, figures.files ? figures.operations / figures.files : 0, figures.operations,
                    figures.succeeded, figures.refused, figures.valuesLost, figures.changedAfterRefusal);
    }
};
const auto* report = ::testing::AddGlobalTestEnvironment(new FiguresReport);

struct Edit {
    const char* key;
    const char* value;
    const char* ffmpegKey;
    // The outside reader's field names ("kind:name", lower case; a trailing '*' matches a prefix)
    // that hold this key in some tag format.
    std::vector<const char*> fields;
};

const std::vector<Edit>& edits() {
    static const std::vector<Edit> list = {
        {"TITLE",
         "Nový název Ω",
         "title",
         {"id3v2:tit2", "ape:title", "id3v1:title", "vorbis:title", "mp4:©nam", "asf:title", "info:inam"}},
        {"ARTIST",
         "Другой артист",
         "artist",
         {"id3v2:tpe1", "ape:artist", "id3v1:artist", "vorbis:artist", "mp4:©art", "asf:author", "asf:artist",
          "info:iart"}},
        {"ALBUM",
         "New Album",
         "album",
         {"id3v2:talb", "ape:album", "id3v1:album", "vorbis:album", "mp4:©alb", "asf:wm/albumtitle",
          "asf:album", "info:iprd"}},
        {"ALBUMARTIST",
         "New Album Artist",
         "album_artist",
         {"id3v2:tpe2", "ape:album artist", "ape:albumartist", "vorbis:albumartist", "vorbis:album artist",
          "mp4:aart", "asf:wm/albumartist", "asf:album_artist", "asf:albumartist"}},
        {"DATE",
         "2021",
         "date",
         {"id3v2:tdrc", "id3v2:tyer", "id3v2:tdat", "id3v2:time", "id3v2:trda", "ape:year", "ape:date",
          "id3v1:year", "vorbis:date", "vorbis:year", "mp4:©day", "asf:wm/year", "asf:date", "asf:year",
          "info:icrd"}},
        {"TRACKNUMBER",
         "7",
         "track",
         {"id3v2:trck", "ape:track", "ape:tracknumber", "id3v1:track", "vorbis:tracknumber", "mp4:trkn",
          "asf:wm/tracknumber", "asf:track", "asf:tracknumber", "info:iprt", "info:itrk"}},
        {"DISCNUMBER",
         "2",
         "disc",
         {"id3v2:tpos", "ape:disc", "ape:discnumber", "vorbis:discnumber", "mp4:disk", "asf:wm/partofset",
          "asf:disc", "asf:discnumber"}},
        {"GENRE",
         "Ambient",
         "genre",
         {"id3v2:tcon", "ape:genre", "id3v1:genre", "vorbis:genre", "mp4:©gen", "mp4:gnre", "asf:wm/genre",
          "asf:genre", "info:ignr"}},
        {"COMPOSER",
         "New Composer",
         "composer",
         {"id3v2:tcom", "ape:composer", "vorbis:composer", "mp4:©wrt", "asf:wm/composer", "asf:composer",
          "info:imus"}},
        {"COPYRIGHT",
         "(p) 2021 New",
         "copyright",
         {"id3v2:tcop", "ape:copyright", "vorbis:copyright", "mp4:cprt", "asf:copyright", "info:icop"}},
        {"COMMENT",
         "New comment",
         "comment",
         {"id3v2:comm::*", "ape:comment", "id3v1:comment", "vorbis:comment", "mp4:©cmt", "asf:description",
          "asf:comment", "info:icmt"}},
    };
    return list;
}

bool matches(const QString& field, const std::vector<const char*>& patterns) {
    for (const char* text : patterns) {
        const QString pattern = QString::fromUtf8(text);
        if (pattern.endsWith(u'*') ? field.startsWith(pattern.chopped(1)) : field == pattern) return true;
    }
    return false;
}

// Writes that are refused by design: the file has no tag with a place for the value (RIFF INFO has
// no album artist, disc number or composer).
const std::map<QString, std::set<QString>>& expectedRefusals() {
    static const std::map<QString, std::set<QString>> table = {
        {QStringLiteral("info.wav"),
         {QStringLiteral("set ALBUMARTIST"), QStringLiteral("set DISCNUMBER"),
          QStringLiteral("set COMPOSER")}},
        {QStringLiteral("info-full.wav"),
         {QStringLiteral("set ALBUMARTIST"), QStringLiteral("set DISCNUMBER"),
          QStringLiteral("set COMPOSER")}},
    };
    return table;
}

struct Step {
    QString label;      // "set TITLE", "clear TITLE", "cover set" …
    QString path;       // the file written
    QByteArray before;  // its bytes before the write
    QString beforeDump; // key of the outside dump of the state before
    TagWriteResult result = TagWriteOK;
    const Edit* edit = nullptr;
    bool clear = false;
    enum { tag, coverSet, coverRemove } kind = tag;
    QString image; // for coverSet
};

TagWriteResult writeTag(const QString& path, const char* key, const char* value) {
    return TagBackup::withBackup(path, false, [&](const QString& backup) {
        return TagWriterSet(QFile::encodeName(path).constData(), key, value,
                            QFile::encodeName(backup).constData());
    });
}

TagWriteResult writeCover(const QString& path, const QString& image) {
    const QByteArray data = image.isEmpty() ? QByteArray() : test::readAll(image);
    const QByteArray mime = image.endsWith(u".png") ? "image/png" : image.isEmpty() ? "" : "image/jpeg";
    return TagBackup::withBackup(path, false, [&](const QString& backup) {
        return TagWriterSetCover(QFile::encodeName(path).constData(),
                                 data.isEmpty() ? nullptr : data.constData(), size_t(data.size()),
                                 mime.constData(), QFile::encodeName(backup).constData());
    });
}

QStringList leftovers(const QString& folder) {
    QStringList found;
    for (const auto& dir : {folder, FileClone::replacementRoot()}) {
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(u".auralens-backup") || path.startsWith(FileClone::replacementRoot()))
                found << path;
        }
    }
    return found;
}

QStringList shas(const QJsonObject& dump) {
    QStringList list;
    for (const auto& p : dump.value(QStringLiteral("pictures")).toArray())
        list << p.toObject().value(QStringLiteral("sha")).toString();
    list.sort();
    return list;
}

QString sha(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(test::readAll(path), QCryptographicHash::Sha1).toHex());
}

bool holdsOnly(const QJsonValue& field, const QString& wanted) {
    const QJsonArray values = field.toArray();
    return !values.isEmpty() && std::all_of(values.begin(), values.end(), [&](const QJsonValue& value) {
        QString text = value.toString();
        // MP4 keeps track and disc numbers as pairs: "(7, 0)".
        if (text.startsWith(u'(') && text.contains(u',')) text = text.mid(1, text.indexOf(u',') - 1);
        return text == wanted;
    });
}

// One value of a list the key keeps in several native items (two `WM/Genre` attributes) became the
// new value, and the others are as they were, in their places.
bool replacedOne(const QJsonValue& before, const QJsonValue& now, const QString& wanted) {
    const QJsonArray old = before.toArray(), values = now.toArray();
    if (old.size() < 2 || old.size() != values.size()) return false;
    int changed = 0;
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (old[i] == values[i]) continue;
        if (values[i].toString() != wanted) return false;
        ++changed;
    }
    return changed <= 1;
}

// A field of the edited key either holds the new value alone or is what it was: a key with several
// native items (comments in two languages) has the one readers show replaced and the others kept. At
// least one tag holds the new value (ID3v1, with its own limits, is left out); after clearing, no
// field holds it any more.
void checkValue(const Step& s, const QJsonObject& before, const QJsonObject& fields) {
    const QString wanted = QString::fromUtf8(s.edit->value);
    bool found = false;
    QStringList keys = fields.keys() + before.keys();
    keys.removeDuplicates();
    for (const auto& key : keys) {
        if (!matches(key, s.edit->fields)) continue;
        const QJsonValue now = fields.value(key);
        if (s.clear) {
            // The value readers showed is gone; other items of the key (a second genre attribute,
            // a comment in another language) stay.
            if (now.isArray() && !key.startsWith(u"id3v1:")) {
                EXPECT_FALSE(now.toArray().contains(QJsonValue(wanted)))
                    << "cleared value still in " << key.toStdString();
                for (const auto& value : now.toArray()) {
                    EXPECT_TRUE(before.value(key).toArray().contains(value))
                        << "changed by the clear: " << key.toStdString();
                }
            }
            continue;
        }
        if (key.startsWith(u"id3v1:")) continue;
        if (holdsOnly(now, wanted) || replacedOne(before.value(key), now, wanted)) {
            found = true;
            continue;
        }
        // A date may move between the frames ID3v2 versions keep it in (TDRC, TYER + TDAT).
        if (now.isUndefined() && QByteArray(s.edit->key) == "DATE" && key.startsWith(u"id3v2:")) continue;
        if (now != before.value(key)) {
            ++figures.valuesLost;
            ADD_FAILURE() << "neither the new value nor the old one in " << key.toStdString() << ": "
                          << QJsonDocument(now.toArray()).toJson(QJsonDocument::Compact).toStdString();
        }
    }
    if (!s.clear) {
        EXPECT_TRUE(found) << "the new value is in no tag of the file";
    }
}

class TagWriterCorpusTest : public ::testing::TestWithParam<const char*> {
protected:
    void check(const std::vector<Step>& steps, const QString& fixture) {
        QStringList paths;
        for (const auto& s : steps)
            paths << s.path;
        QStringList all = paths;
        all << test::corpusFile(fixture);
        for (const auto& s : steps)
            if (!all.contains(s.beforeDump)) all << s.beforeDump;
        const QJsonObject dumps = test::outsideDump(all);
        const QString originalAudio =
            dumps.value(test::corpusFile(fixture)).toObject().value(QStringLiteral("audio")).toString();
        const auto refusals =
            expectedRefusals().count(fixture) ? expectedRefusals().at(fixture) : std::set<QString>();

        for (const auto& s : steps) {
            SCOPED_TRACE(QString(fixture + u": " + s.label).toStdString());
            ++figures.operations;
            if (s.result != TagWriteOK) {
                ++figures.refused;
                if (test::readAll(s.path) != s.before) {
                    ++figures.changedAfterRefusal;
                    ADD_FAILURE() << "refused with " << s.result << " but the file changed";
                }
                EXPECT_TRUE(refusals.count(s.label) || refusals.count(QStringLiteral("*")))
                    << "unexpected refusal " << s.result;
                continue;
            }
            ++figures.succeeded;
            EXPECT_FALSE(refusals.count(s.label)) << "expected a refusal";
            const QJsonObject before = dumps.value(s.beforeDump).toObject();
            const QJsonObject after = dumps.value(s.path).toObject();
            const QJsonObject beforeFields = before.value(QStringLiteral("fields")).toObject();
            const QJsonObject afterFields = after.value(QStringLiteral("fields")).toObject();
            for (auto it = beforeFields.begin(); it != beforeFields.end(); ++it) {
                if (s.kind == Step::tag && matches(it.key(), s.edit->fields)) continue;
                if (afterFields.value(it.key()) != it.value()) {
                    ++figures.valuesLost;
                    ADD_FAILURE()
                        << "lost or changed " << it.key().toStdString() << ": "
                        << QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact).toStdString()
                        << " -> "
                        << QJsonDocument(afterFields.value(it.key()).toArray())
                               .toJson(QJsonDocument::Compact)
                               .toStdString();
                }
            }
            QStringList expectedPictures = shas(before);
            if (s.kind != Step::tag) {
                const QJsonArray list = before.value(QStringLiteral("pictures")).toArray();
                qsizetype front = -1;
                for (qsizetype i = 0; i < list.size() && front < 0; ++i)
                    if (list[i].toObject().value(QStringLiteral("front")).toBool()) front = i;
                if (front < 0 && !list.isEmpty()) front = 0;
                if (front >= 0)
                    expectedPictures.removeOne(
                        list[front].toObject().value(QStringLiteral("sha")).toString());
                if (s.kind == Step::coverSet) expectedPictures << sha(s.image);
                expectedPictures.sort();
            }
            if (shas(after) != expectedPictures) {
                figures.valuesLost += int(std::max(expectedPictures.size(), shas(after).size()));
                ADD_FAILURE() << "pictures " << shas(after).join(u',').toStdString() << " instead of "
                              << expectedPictures.join(u',').toStdString();
            }
            if (s.kind == Step::tag) checkValue(s, beforeFields, afterFields);
            // The new front cover is the first picture of the file (APE items have no order).
            if (s.kind == Step::coverSet && !fixture.endsWith(u".wv") && !fixture.endsWith(u".mpc")) {
                const QJsonArray list = after.value(QStringLiteral("pictures")).toArray();
                EXPECT_FALSE(list.isEmpty());
                if (!list.isEmpty()) {
                    EXPECT_EQ(list.first().toObject().value(QStringLiteral("sha")).toString().toStdString(),
                              sha(s.image).toStdString())
                        << "the new cover is not the first picture";
                }
            }
            EXPECT_FALSE(originalAudio.isEmpty());
            EXPECT_EQ(after.value(QStringLiteral("audio")).toString().toStdString(),
                      originalAudio.toStdString())
                << "the audio decodes differently";
        }
    }
};

TEST_P(TagWriterCorpusTest, EveryKeyAndTheCoverChangeNothingElse) {
    const QString fixture = QString::fromLatin1(GetParam());
    const QString original = test::corpusFile(fixture);
    ++figures.files;

    // Set every key, each on its own copy; then clear it again on that copy.
    std::vector<Step> sets;
    for (const auto& edit : edits()) {
        Step s;
        s.label = u"set " + QLatin1String(edit.key);
        s.path = test::copyToScratch(original);
        s.before = test::readAll(s.path);
        s.beforeDump = original;
        s.edit = &edit;
        s.result = writeTag(s.path, edit.key, edit.value);
        EXPECT_TRUE(leftovers(QFileInfo(s.path).path()).isEmpty())
            << leftovers(QFileInfo(s.path).path()).join(u' ').toStdString();
        sets.push_back(s);
    }
    check(sets, fixture);

    std::vector<Step> clears;
    for (const auto& set : sets) {
        Step s;
        s.label = u"clear " + QLatin1String(set.edit->key);
        s.path = test::copyToScratch(set.path);
        s.before = test::readAll(s.path);
        s.beforeDump = set.path;
        s.edit = set.edit;
        s.clear = true;
        s.result = writeTag(s.path, set.edit->key, "");
        clears.push_back(s);
    }
    check(clears, fixture);

    // Cover: set, replace, remove, each step on a copy of the previous one.
    std::vector<Step> covers;
    QString previous = original;
    for (const auto& [label, image] :
         {std::pair{QStringLiteral("cover set"), test::corpusFile(QStringLiteral("new.jpg"))},
          std::pair{QStringLiteral("cover replace"), test::corpusFile(QStringLiteral("other.png"))},
          std::pair{QStringLiteral("cover remove"), QString()}}) {
        Step s;
        s.label = label;
        s.path = test::copyToScratch(previous);
        s.before = test::readAll(s.path);
        s.beforeDump = previous;
        s.kind = image.isEmpty() ? Step::coverRemove : Step::coverSet;
        s.image = image;
        s.result = writeCover(s.path, image);
        covers.push_back(s);
        previous = s.path;
    }
    check(covers, fixture);
}

bool isReplayGainField(const QString& field) {
    return field.contains(u"replaygain_track_") || field.contains(u"replaygain_album_");
}

// The ReplayGain pass: the four gain and peak keys in one write (as auralens-cli replaygain writes
// them), on every file of the corpus. Either all four land and nothing else moves (fields, pictures,
// decoded audio), or the write is refused and the file is byte for byte what it was.
TEST_P(TagWriterCorpusTest, ReplayGainInOneWriteChangesNothingElse) {
    const QString fixture = QString::fromLatin1(GetParam());
    const QString path = test::copyToScratch(test::corpusFile(fixture));
    const QByteArray bytes = test::readAll(path);
    const char* keys[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                          "REPLAYGAIN_ALBUM_PEAK"};
    const char* values[] = {"-6.20 dB", "0.988312", "-5.91 dB", "1.012345"};
    const TagWriteResult result = TagBackup::withBackup(path, false, [&](const QString& backup) {
        return TagWriterSetMany(QFile::encodeName(path).constData(), keys, values, 4,
                                QFile::encodeName(backup).constData());
    });
    ++figures.operations;
    EXPECT_TRUE(leftovers(QFileInfo(path).path()).isEmpty());
    if (result != TagWriteOK) {
        ++figures.refused;
        // Only RIFF INFO has no place for them.
        EXPECT_TRUE(fixture.endsWith(u".wav") && !fixture.contains(u"id3")) << "refused with " << result;
        if (test::readAll(path) != bytes) {
            ++figures.changedAfterRefusal;
            ADD_FAILURE() << "the file changed although the write was refused";
        }
        return;
    }
    ++figures.succeeded;
    const QJsonObject dumps = test::outsideDump({test::corpusFile(fixture), path});
    const QJsonObject before = dumps.value(test::corpusFile(fixture)).toObject();
    const QJsonObject after = dumps.value(path).toObject();
    const QJsonObject beforeFields = before.value(QStringLiteral("fields")).toObject();
    const QJsonObject afterFields = after.value(QStringLiteral("fields")).toObject();
    // Each key in every tag of the file that holds it (an MP3 with ID3v2 and APE gets it in both).
    for (int k = 0; k < 4; ++k) {
        const QString key = QString::fromLatin1(keys[k]).toLower();
        QStringList found;
        for (auto it = afterFields.begin(); it != afterFields.end(); ++it)
            if (it.key().endsWith(u':' + key)) found << it.key();
        EXPECT_FALSE(found.isEmpty())
            << key.toStdString() << " is missing: " << QJsonDocument(afterFields).toJson().toStdString();
        // A tag edited in place keeps other native items of the key (a second TXXX frame of the same
        // description), as every write of the writer does; the value set is the first.
        for (const QString& field : found) {
            const QJsonArray now = afterFields.value(field).toArray();
            EXPECT_TRUE(!now.isEmpty() && now.first() == QString::fromLatin1(values[k]))
                << field.toStdString() << ": "
                << QJsonDocument(now).toJson(QJsonDocument::Compact).toStdString();
        }
    }
    for (auto it = beforeFields.begin(); it != beforeFields.end(); ++it) {
        if (isReplayGainField(it.key())) continue;
        if (afterFields.value(it.key()) != it.value()) {
            ++figures.valuesLost;
            ADD_FAILURE() << "lost or changed " << it.key().toStdString();
        }
    }
    EXPECT_EQ(shas(after), shas(before));
    EXPECT_EQ(after.value(QStringLiteral("audio")), before.value(QStringLiteral("audio")));

    // And out again in one write, as the panel's undo takes them from a file that had none (MP4
    // free-form atoms and ASF attributes have no TagLib property, and were once refused as lost).
    const char* none[] = {"", "", "", ""};
    const TagWriteResult removed = TagBackup::withBackup(path, false, [&](const QString& backup) {
        return TagWriterSetMany(QFile::encodeName(path).constData(), keys, none, 4,
                                QFile::encodeName(backup).constData());
    });
    ++figures.operations;
    ASSERT_EQ(removed, TagWriteOK);
    const QJsonObject undone = test::outsideDump({path}).value(path).toObject();
    const QJsonObject undoneFields = undone.value(QStringLiteral("fields")).toObject();
    for (auto it = undoneFields.begin(); it != undoneFields.end(); ++it) {
        if (isReplayGainField(it.key())) {
            for (const char* value : values)
                EXPECT_FALSE(it.value().toArray().contains(QString::fromLatin1(value)))
                    << it.key().toStdString();
        } else {
            // A field the first write added (an ID3v2 tag made from an ID3v1 one) stays as it made it.
            EXPECT_EQ(it.value(), beforeFields.contains(it.key()) ? beforeFields.value(it.key())
                                                                  : afterFields.value(it.key()))
                << it.key().toStdString();
        }
    }
    for (auto it = beforeFields.begin(); it != beforeFields.end(); ++it) {
        if (!isReplayGainField(it.key())) {
            EXPECT_TRUE(undoneFields.contains(it.key())) << it.key().toStdString();
        }
    }
    EXPECT_EQ(shas(undone), shas(before));
    EXPECT_EQ(undone.value(QStringLiteral("audio")), before.value(QStringLiteral("audio")));
}

INSTANTIATE_TEST_SUITE_P(Corpus, TagWriterCorpusTest,
                         ::testing::Values("eyed3-v23.mp3", "mutagen-v24.mp3", "tdat-v23.mp3", "hand-v22.mp3",
                                           "cp1251-v1.mp3", "three-tags.mp3", "untagged.mp3", "metaflac.flac",
                                           "vorbiscomment.ogg", "opusenc.opus", "aac.m4a", "alac.m4a",
                                           "attributes.wma", "info.wav", "info-id3.wav", "id3.aiff", "ape.wv",
                                           "ape.mpc", "id3.tta", "tyer-date-v23.mp3", "tyer-month-v23.mp3",
                                           "multi-frames-v23.mp3", "lossy-frames-v24.mp3", "footer-v24.mp3",
                                           "rare-frames-v23.mp3", "people-v24.mp3", "latin1-v1.mp3",
                                           "tdat.tta", "typed.wma", "typed-content-first.wma",
                                           "info-full.wav", "duplicate-atoms.m4a"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (auto& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace auralens
