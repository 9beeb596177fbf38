// The tag writer's rules, each shown on a small file and checked with the outside reader.
#include "common/Media.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include "tagging/TagWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace auralens {
namespace {

// The returned array owns the bytes. Callers below take constData() inside the same full
// expression as the call, so the temporary lives until the writer returns; a pointer kept longer
// would dangle.
QByteArray path8(const QString& path) {
    return QFile::encodeName(path);
}

// The backup path is the file's own path plus ".bak", so a test can look for a leftover beside the
// file. An empty value asks the writer to clear the key.
TagWriteResult set(const QString& file, const char* key, const char* value) {
    return TagWriterSet(path8(file).constData(), key, value, path8(file + u".bak").constData());
}

// An empty image path asks for removal: the writer then gets a null pointer and a count of 0. The
// MIME type comes from the path alone, so a name not ending in ".png" is announced as JPEG.
TagWriteResult cover(const QString& file, const QString& image) {
    const QByteArray data = image.isEmpty() ? QByteArray() : test::readAll(image);
    // constData() of an empty QByteArray is a non-null pointer to a terminating zero, so null has
    // to be passed explicitly to mean "no picture".
    return TagWriterSetCover(path8(file).constData(), data.isEmpty() ? nullptr : data.constData(),
                             size_t(data.size()), image.endsWith(u".png") ? "image/png" : "image/jpeg",
                             path8(file + u".bak").constData());
}

// Runs the outside reader again on each call, so a result fetched before a write does not show
// that write and must be fetched anew. A file without an entry in the dump gives an empty object.
QJsonObject fields(const QString& file) {
    return test::outsideDump({file}).value(file).toObject().value(QStringLiteral("fields")).toObject();
}

// A missing field gives an empty list, which is how the tests check that a frame is gone.
// Comparing with a one-item list therefore also proves that no second value exists.
QStringList values(const QJsonObject& fields, const char* field) {
    QStringList list;
    for (const auto& v : fields.value(QString::fromUtf8(field)).toArray())
        list << v.toString();
    return list;
}

// Gives the pictures as sorted hashes, because formats may store them in different orders. An
// expected list of two or more hashes must be sorted as well; duplicates stay in the list and
// would show up.
QStringList pictures(const QString& file) {
    QStringList list;
    for (const auto& p :
         test::outsideDump({file}).value(file).toObject().value(QStringLiteral("pictures")).toArray())
        list << p.toObject().value(QStringLiteral("sha")).toString();
    list.sort();
    return list;
}

// Hashes the whole image file, so a match with pictures() means the image was embedded byte for
// byte.
QString sha(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(test::readAll(path), QCryptographicHash::Sha1).toHex());
}

// Works on a copy, so writes never reach the shared corpus and a second call with the same fixture
// starts from the original tags again.
QString fresh(const char* fixture) {
    return test::copyToScratch(test::corpusFile(QString::fromLatin1(fixture)));
}

TEST(TagWriter, KeepsID3v24AndWritesOlderVersionsAsID3v23) {
    struct Case {
        const char* fixture;
        // Compared with the raw version byte of the tag header, so it is the number 3 or 4 and not
        // the digit character.
        char major;
    };
    for (const Case& c : {Case{"mutagen-v24.mp3", 4}, Case{"eyed3-v23.mp3", 3}, Case{"hand-v22.mp3", 3},
                          Case{"untagged.mp3", 3}, Case{"id3.aiff", 4}, Case{"info-id3.wav", 3},
                          Case{"tdat.tta", 3}, Case{"footer-v24.mp3", 4}}) {
        SCOPED_TRACE(c.fixture);
        const QString file = fresh(c.fixture);
        ASSERT_EQ(set(file, "TITLE", "Versioned"), TagWriteOK);
        const QByteArray data = test::readAll(file);
        // The tag header, not the "ID3 " chunk name of WAV and AIFF.
        qsizetype at = data.indexOf("ID3");
        // In a tag header the byte after "ID3" is the major version, here 3 or 4, while in the
        // chunk name it is a space. The search resumes one byte further on until it meets a header
        // or gives -1, which the next assertion catches.
        while (at >= 0 && data[at + 3] == ' ')
            at = data.indexOf("ID3", at + 1);
        ASSERT_GE(at, 0);
        EXPECT_EQ(data[at + 3], c.major);
        EXPECT_EQ(values(fields(file), "id3v2:tit2"), QStringList{QStringLiteral("Versioned")});
    }
}

// Only the artist is set, yet the new ID3v2 tag must also take over the title and album from
// ID3v1. Otherwise readers that prefer ID3v2 would lose them.
TEST(TagWriter, ID3v1OnlyFileGetsID3v2WithTheCyrillicTitleRepaired) {
    const QString file = fresh("cp1251-v1.mp3");
    ASSERT_EQ(set(file, "ARTIST", "Kino 2"), TagWriteOK);
    const QJsonObject f = fields(file);
    // The stored title bytes CA E8 ED EE are К, и, н, о in Windows-1251. Read as Latin-1 they
    // would give "Êèíî".
    EXPECT_EQ(values(f, "id3v2:tit2"), QStringList{QStringLiteral("Кино")});
    EXPECT_EQ(values(f, "id3v2:tpe1"), QStringList{QStringLiteral("Kino 2")});
    EXPECT_EQ(values(f, "id3v2:talb"), QStringList{QStringLiteral("Gruppa krovi")});
    // The ID3v1 tag stays (its title bytes untouched) and gets the new artist too.
    EXPECT_EQ(values(f, "id3v1:title"), QStringList{QString::fromLatin1("\xCA\xE8\xED\xEE")});
    EXPECT_EQ(values(f, "id3v1:artist"), QStringList{QStringLiteral("Kino 2")});
    // An ID3v2 tag sits at the start of the file, and ID3v1 is the last 128 bytes, beginning with
    // "TAG". Both must be in place after the write.
    EXPECT_EQ(test::readAll(file).left(3), QByteArray("ID3"));
    EXPECT_EQ(test::readAll(file).right(128).left(3), QByteArray("TAG"));
}

TEST(TagWriter, FullDateInID3v23WithTDATIsAccepted) {
    const QString file = fresh("tdat-v23.mp3");
    ASSERT_EQ(set(file, "DATE", "2021-03-04"), TagWriteOK);
    // ID3v2.3 keeps the year in TYER and the day as DDMM in TDAT; the old time goes with the old date.
    QJsonObject f = fields(file);
    // 2021-03-04 is split: the year goes to TYER, and day 04 followed by month 03 becomes "0403".
    EXPECT_EQ(values(f, "id3v2:tyer"), QStringList{QStringLiteral("2021")});
    EXPECT_EQ(values(f, "id3v2:tdat"), QStringList{QStringLiteral("0403")});
    EXPECT_TRUE(values(f, "id3v2:time").isEmpty());
    // Another key leaves the year, day and time frames as they were.
    const QString other = fresh("tdat-v23.mp3");
    ASSERT_EQ(set(other, "TITLE", "Dated"), TagWriteOK);
    f = fields(other);
    EXPECT_EQ(values(f, "id3v2:tyer"), QStringList{QStringLiteral("2004")});
    EXPECT_EQ(values(f, "id3v2:tdat"), QStringList{QStringLiteral("0312")});
    EXPECT_EQ(values(f, "id3v2:time"), QStringList{QStringLiteral("1020")});
    // A year frame holding a whole date stays whole when another key changes, and a date that is not
    // an ISO date is stored as it was given.
    const QString long23 = fresh("tyer-date-v23.mp3");
    // The title write has to come first: it shows that the odd year text survives, and the DATE
    // write after it replaces that text.
    ASSERT_EQ(set(long23, "TITLE", "Other"), TagWriteOK);
    EXPECT_EQ(values(fields(long23), "id3v2:tyer"), QStringList{QStringLiteral("05/06/2004")});
    ASSERT_EQ(set(long23, "DATE", "May 2005"), TagWriteOK);
    EXPECT_EQ(values(fields(long23), "id3v2:tyer"), QStringList{QStringLiteral("May 2005")});
}

// Three of the five letters in "Ça été" are non-ASCII, so a plain majority count would take it for
// Cyrillic. The text has to be copied to ID3v2 as it stands.
TEST(TagWriter, ID3v1OnlyLatin1TextIsNotTakenForCyrillic) {
    const QString file = fresh("latin1-v1.mp3");
    ASSERT_EQ(set(file, "ARTIST", "Artiste 2"), TagWriteOK);
    const QJsonObject f = fields(file);
    EXPECT_EQ(values(f, "id3v2:tit2"), QStringList{QStringLiteral("Ça été")});
    EXPECT_EQ(values(f, "id3v1:title"), QStringList{QStringLiteral("Ça été")});
}

// ID3v1 holds 30 Latin-1 characters. Letters with a simple base form lose their accent (ř to r, ź
// to z), the dash becomes a hyphen, and what has no such form, such as Ł or ✓, becomes "?". Text
// entirely in Cyrillic or Japanese would be nothing but question marks, so the old title stays
// instead. The long title is cut after exactly 30 characters.
TEST(TagWriter, ID3v1GetsTheBestLatin1FormOrKeepsItsValue) {
    struct Case {
        const char* value;
        const char* id3v1;
    };
    // Old ID3v1 title of id3.tta: "Title".
    for (const Case& c :
         {Case{"New ✓", "New ?"}, Case{"Nový název Ω", "Nový název ?"},
          Case{"Dvořák – Łódź", "Dvorák - ?ódz"}, Case{"Другой артист", "Title"}, Case{"日本語", "Title"},
          Case{"A title far longer than thirty characters", "A title far longer than thirty"}}) {
        SCOPED_TRACE(c.value);
        // Each case needs the original file, since two of them expect the old "Title" to survive.
        const QString file = fresh("id3.tta");
        ASSERT_EQ(set(file, "TITLE", c.value), TagWriteOK);
        const QJsonObject f = fields(file);
        EXPECT_EQ(values(f, "id3v1:title"), QStringList{QString::fromUtf8(c.id3v1)});
        // The ID3v2 title must hold the full value even where the ID3v1 form was shortened,
        // altered or left alone.
        EXPECT_EQ(values(f, "id3v2:tit2"), QStringList{QString::fromUtf8(c.value)});
    }
}

// A key can match several frames that differ in language or description. A write replaces one of
// them and must leave the others, along with unrelated repeated frames, in the file.
TEST(TagWriter, SeveralItemsOfOneKeyKeepAllButTheOneShown) {
    const QString file = fresh("multi-frames-v23.mp3");
    ASSERT_EQ(set(file, "COMMENT", "New comment"), TagWriteOK);
    QJsonObject f = fields(file);
    EXPECT_EQ(values(f, "id3v2:comm::eng"), QStringList{QStringLiteral("New comment")});
    EXPECT_EQ(values(f, "id3v2:comm::deu"), QStringList{QStringLiteral("Deutscher Kommentar")});
    EXPECT_EQ(values(f, "id3v2:uslt::deu"), QStringList{QStringLiteral("Liedtext")});
    EXPECT_EQ(values(f, "id3v2:txxx:replaygain_track_gain").size(), 2);
    EXPECT_EQ(values(f, "id3v2:woar:https://example.com/two").size(), 1);
    // FFmpeg (and so the panel) shows the replaced comment.
    const QByteArray probe = test::checkedRun(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                    QStringLiteral("-show_entries"), QStringLiteral("format_tags=comment"),
                                    QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), file});
    // The nw and nk options make ffprobe print the bare value without section lines or key name,
    // so only the line end has to be trimmed.
    EXPECT_EQ(probe.trimmed(), QByteArray("New comment"));
    ASSERT_EQ(set(file, "LYRICS", "New lyrics"), TagWriteOK);
    // Clearing removes just the English comment written above; the German one must not go with it.
    ASSERT_EQ(set(file, "COMMENT", ""), TagWriteOK);
    f = fields(file);
    EXPECT_TRUE(values(f, "id3v2:comm::eng").isEmpty());
    EXPECT_EQ(values(f, "id3v2:comm::deu"), QStringList{QStringLiteral("Deutscher Kommentar")});
    // The German lyrics are not taken as the item to replace: the new text gets an English frame
    // of its own beside them.
    EXPECT_EQ(values(f, "id3v2:uslt::eng"), QStringList{QStringLiteral("New lyrics")});
    EXPECT_EQ(values(f, "id3v2:uslt::deu"), QStringList{QStringLiteral("Liedtext")});
}

TEST(TagWriter, RiffInfoKeepsFullDatesAndWritesBothTrackChunks) {
    const QString file = fresh("info-full.wav");
    ASSERT_EQ(set(file, "TITLE", "Neu"), TagWriteOK);
    QJsonObject f = fields(file);
    // A title write must not cut the date down to its year or drop the "/12" total from the track.
    EXPECT_EQ(values(f, "info:icrd"), QStringList{QStringLiteral("2004-05-06")});
    EXPECT_EQ(values(f, "info:iprt"), QStringList{QStringLiteral("3/12")});
    ASSERT_EQ(set(file, "TRACKNUMBER", "5"), TagWriteOK);
    f = fields(file);
    // The new number replaces the whole "3/12", total included, and goes to both IPRT and ITRK so
    // that readers of either chunk agree.
    EXPECT_EQ(values(f, "info:iprt"), QStringList{QStringLiteral("5")});
    EXPECT_EQ(values(f, "info:itrk"), QStringList{QStringLiteral("5")});
    EXPECT_EQ(values(f, "info:inam"), QStringList{QStringLiteral("Neu")});
}

// The music note lies above U+FFFF, so it takes a surrogate pair in UTF-16 and four bytes in
// UTF-8. A writer that assumed 16-bit characters would damage it.
TEST(TagWriter, UnicodeValuesAndLists) {
    struct Case {
        const char* fixture;
        const char* field;
    };
    for (const Case& c : {Case{"mutagen-v24.mp3", "id3v2:tit2"}, Case{"eyed3-v23.mp3", "id3v2:tit2"},
                          Case{"metaflac.flac", "vorbis:title"}, Case{"opusenc.opus", "vorbis:title"},
                          Case{"alac.m4a", "mp4:©nam"}, Case{"attributes.wma", "asf:wm/albumtitle"},
                          Case{"ape.mpc", "ape:title"}}) {
        SCOPED_TRACE(c.fixture);
        const QString file = fresh(c.fixture);
        // The field checked for the WMA file is its album title, so that case has to write ALBUM;
        // the others write TITLE.
        const bool album = QByteArray(c.field).contains("album");
        ASSERT_EQ(set(file, album ? "ALBUM" : "TITLE", "日本語 🎵 Ü"), TagWriteOK);
        EXPECT_EQ(values(fields(file), c.field), QStringList{QStringLiteral("日本語 🎵 Ü")});
    }
}

TEST(TagWriter, ClearingTheOnlyValueOfATagStillSucceeds) {
    // The hand-made ID3v2.2 tag has five frames; clearing them one by one empties the tag, which
    // TagLib then leaves out of the file.
    const QString file = fresh("hand-v22.mp3");
    // The last pass is the delicate one: the tag is then empty, and the write must still report
    // success although there is no value left to store.
    for (const char* key : {"TITLE", "ARTIST", "ALBUM", "DATE", "TRACKNUMBER"})
        ASSERT_EQ(set(file, key, ""), TagWriteOK) << key;
    EXPECT_TRUE(fields(file).isEmpty());
    // An empty ID3v2 tag would also show no fields, so the raw bytes are checked to prove that the
    // header itself is gone.
    EXPECT_NE(test::readAll(file).left(3), QByteArray("ID3"));
}

TEST(TagWriter, CoverReplacesTheFrontAndKeepsOtherPictures) {
    const QString newCover = test::corpusFile(QStringLiteral("new.jpg"));
    const QString back = test::corpusFile(QStringLiteral("back.png"));
    for (const char* fixture : {"mutagen-v24.mp3", "metaflac.flac", "ape.wv", "alac.m4a"}) {
        SCOPED_TRACE(fixture);
        const QString file = fresh(fixture);
        ASSERT_EQ(cover(file, newCover), TagWriteOK);
        // pictures() returns sorted hashes, so the expected pair is sorted too.
        QStringList expected{sha(newCover), sha(back)};
        expected.sort();
        EXPECT_EQ(pictures(file), expected);
        // Removal takes away the front cover that was just written and leaves the back cover
        // alone.
        ASSERT_EQ(cover(file, QString()), TagWriteOK);
        EXPECT_EQ(pictures(file), QStringList{sha(back)});
    }
}

TEST(TagWriter, BackCoverOnlyIsReplacedByTheNewFrontCover) {
    const QString file = fresh("untagged.mp3");
    // With -c, sys.argv[0] is "-c", so the script sees the audio file as argv[1] and the image as
    // argv[2]. Picture type 4 is the back cover, and the tag is saved as ID3v2.3.
    test::checkedRun(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys\nfrom mutagen.id3 import ID3, APIC\nt = ID3()\n"
                                     "t.add(APIC(encoding=3, mime='image/png', type=4, desc='', "
                                     "data=open(sys.argv[2], 'rb').read()))\n"
                                     "t.save(sys.argv[1], v2_version=3)\n"),
                      file, test::corpusFile(QStringLiteral("back.png"))});
    ASSERT_EQ(cover(file, test::corpusFile(QStringLiteral("new.jpg"))), TagWriteOK);
    // Unlike in the test above, the back cover does not stay: with no front cover present, the
    // lone picture is the one replaced, leaving exactly one.
    EXPECT_EQ(pictures(file), QStringList{sha(test::corpusFile(QStringLiteral("new.jpg")))});
}

TEST(TagWriter, RemovingTheCoverOfAFileWithoutPicturesSucceeds) {
    for (const char* fixture : {"untagged.mp3", "three-tags.mp3", "opusenc.opus"}) {
        SCOPED_TRACE(fixture);
        const QString file = fresh(fixture);
        // The first removal makes sure that the Opus file holds no picture when the call being
        // tested runs.
        if (QByteArray(fixture) == "opusenc.opus") {
            ASSERT_EQ(cover(file, QString()), TagWriteOK);
        }
        EXPECT_EQ(cover(file, QString()), TagWriteOK);
        EXPECT_TRUE(pictures(file).isEmpty());
    }
}

TEST(TagWriter, WavWithoutTagsGetsINFOForTextAndID3ForACover) {
    // FFmpeg normally writes its own name into a WAV file as a tag. The bitexact flag leaves it
    // out, so the file starts with no tags at all.
    const QString made = test::ffmpegGenerated(
        QStringLiteral("bare.wav"),
        test::toneInput(0.5) + QStringList{QStringLiteral("-fflags"), QStringLiteral("+bitexact")});
    const QString file = test::copyToScratch(made);
    ASSERT_TRUE(fields(file).isEmpty());
    ASSERT_EQ(set(file, "TITLE", "Plain"), TagWriteOK);
    EXPECT_EQ(values(fields(file), "info:inam"), QStringList{QStringLiteral("Plain")});
    EXPECT_FALSE(test::readAll(file).contains("id3 "));
    // INFO has no place for a picture, so the cover brings in an ID3v2 tag. The INFO tag stays
    // beside it and both then carry the title.
    ASSERT_EQ(cover(file, test::corpusFile(QStringLiteral("new.jpg"))), TagWriteOK);
    EXPECT_EQ(pictures(file), QStringList{sha(test::corpusFile(QStringLiteral("new.jpg")))});
    // The new ID3v2 tag starts with the INFO tag's content.
    EXPECT_EQ(values(fields(file), "id3v2:tit2"), QStringList{QStringLiteral("Plain")});
    EXPECT_EQ(values(fields(file), "info:inam"), QStringList{QStringLiteral("Plain")});
}

// This WAV file has nowhere to put an album artist. The writer must report that and not add a tag
// to hold it, and a refused write leaves the file's bytes unchanged and no backup behind.
TEST(TagWriter, ValueNoTagCanHoldIsAFailureNotASilentSuccess) {
    const QString file = fresh("info.wav");
    const QByteArray before = test::readAll(file);
    EXPECT_EQ(set(file, "ALBUMARTIST", "Nowhere"), TagWriteFailed);
    EXPECT_EQ(set(file, "", "x"), TagWriteFailed);
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_FALSE(QFileInfo::exists(file + u".bak"));
}

TEST(TagWriter, CanWriteTellsWritableAudioFromTheRest) {
    EXPECT_TRUE(TagWriterCanWrite(path8(test::corpusFile(QStringLiteral("untagged.mp3"))).constData()));
    EXPECT_TRUE(TagWriterCanWrite(path8(test::corpusFile(QStringLiteral("attributes.wma"))).constData()));
    EXPECT_FALSE(TagWriterCanWrite(path8(test::corpusFile(QStringLiteral("front.jpg"))).constData()));
    EXPECT_FALSE(TagWriterCanWrite(nullptr));
    EXPECT_EQ(TagWriterSet(nullptr, "TITLE", "x", nullptr), TagWriteFailed);
    // A null image with a count of 10 contradicts itself and is refused; a null image with a count
    // of 0 is the request for removal that cover() makes.
    EXPECT_EQ(TagWriterSetCover(path8(fresh("untagged.mp3")).constData(), nullptr, 10, "image/png", nullptr),
              TagWriteFailed);
}

TEST(TagWriter, OnlyTheLow32BitsOfTheCountAreUsed) {
    // The high bit set below exists only in a 64-bit size_t.
    if (sizeof(size_t) < 8) GTEST_SKIP();
    const QString file = fresh("untagged.mp3");
    const QByteArray image = test::readAll(test::corpusFile(QStringLiteral("new.jpg")));
    // Sets bit 32 above the real size: an image of 1000 bytes would be passed as 4294968296, and
    // the writer must use 1000. Taking the count at face value would read far beyond the buffer.
    const size_t count = (size_t(1) << 32) | size_t(image.size());
    ASSERT_EQ(TagWriterSetCover(path8(file).constData(), image.constData(), count, "image/jpeg", nullptr),
              TagWriteOK);
    EXPECT_EQ(pictures(file), QStringList{sha(test::corpusFile(QStringLiteral("new.jpg")))});
}

// The generated source includes nothing but the writer's header, so that header must itself bring
// in all that C99 needs, such as bool. The null backup path is written as 0 because C99 has no
// nullptr.
TEST(TagWriter, HeaderCompilesAsC) {
    if (!test::haveProgram(QStringLiteral("cc"))) GTEST_SKIP() << "no C compiler";
    const QString source = QDir(test::scratchDirectory()).filePath(QStringLiteral("use.c"));
    test::writeAll(
        source,
        "#include \"tagging/TagWriter.h\"\n"
        "int check(const char* p) {\n"
        "  TagWriteResult r = TagWriterSet(p, \"TITLE\", \"x\", 0);\n"
        "  bool ok = TagWriterCanWrite(p);\n"
        "  return ok && r == TagWriteOK && sizeof(TagWriteResult) == 4 && TagWriteWouldLoseData == 4;\n"
        "}\n");
    // -fsyntax-only stops after the parse and type checks, so nothing is linked and the writer's
    // functions need no C definitions. -Werror turns any warning about the header into a failure.
    // The source directory macro must be a string literal, because it is joined to "-I" and "/src"
    // at compile time.
    const auto result =
        test::run(QStringLiteral("cc"),
                  {QStringLiteral("-std=c99"), QStringLiteral("-Wall"), QStringLiteral("-Werror"),
                   QStringLiteral("-fsyntax-only"), QStringLiteral("-I" AURALENS_SOURCE_DIR "/src"), source});
    EXPECT_TRUE(result.ok()) << result.standardError.toStdString();
}

} // namespace
} // namespace auralens
