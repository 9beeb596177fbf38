// auralens-cli set and cover, end to end: exit codes, alert texts, what lands in the file.
#include "common/Media.h"
#include "common/ScratchMount.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"
#include "inspection/AudioProbe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace auralens {
namespace {

test::ProcessResult cli(const QStringList& arguments) {
    return test::run(QStringLiteral(AURALENS_BINARY_DIR "/src/cli/auralens-cli"), arguments);
}

QJsonObject dumped(const QString& file) {
    return test::outsideDump({file}).value(file).toObject();
}

TEST(TagWriteCommand, SetWritesAndClearsAValue) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("metaflac.flac")));
    auto result = cli({QStringLiteral("set"), file, QStringLiteral("title"), QStringLiteral("Über")});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(dumped(file)
                  .value(QStringLiteral("fields"))
                  .toObject()
                  .value(QStringLiteral("vorbis:title"))
                  .toArray(),
              QJsonArray{QStringLiteral("Über")});
    result = cli({QStringLiteral("set"), file, QStringLiteral("TITLE"), QString()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_FALSE(
        dumped(file).value(QStringLiteral("fields")).toObject().contains(QStringLiteral("vorbis:title")));
}

// A value set in a FLAC of 100,000 comments lands, and every other comment stays (the check that a
// write lost nothing compares all of them, in time linear in their number). Read back with mutagen
// alone: FFmpeg's own reading of the block takes minutes.
TEST(TagWriteCommand, SetInAHundredThousandCommentsKeepsThemAll) {
    const QString file = test::copyToScratch(test::hugeTagFile(QStringLiteral("xiph"), 100000));
    const auto result = cli({QStringLiteral("set"), file, QStringLiteral("title"), QStringLiteral("Über")});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QByteArray read = test::checkedRun(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys; from mutagen.flac import FLAC; t = FLAC(sys.argv[1]).tags; "
                        "print(len(t), t['TITLE'], t['FIELD0'], t['FIELD99999'])"),
         file});
    EXPECT_EQ(read.trimmed(), QStringLiteral("100001 ['Über'] ['value0'] ['value99999']").toUtf8());
}

// "--help" asks for help among the options, but as an option's value or after "--" it is data.
TEST(TagWriteCommand, HelpIsAnOptionNotAValue) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("metaflac.flac")));
    const auto title = [&] {
        return dumped(file)
            .value(QStringLiteral("fields"))
            .toObject()
            .value(QStringLiteral("vorbis:title"))
            .toArray();
    };
    const QByteArray before = test::readAll(file);
    auto result = cli({QStringLiteral("set"), file, QStringLiteral("TITLE"), QStringLiteral("--help")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.startsWith("usage: auralens-cli set"))
        << result.standardOutput.toStdString();
    EXPECT_EQ(test::readAll(file), before);

    for (const QStringList& arguments :
         {QStringList{QStringLiteral("set"), QStringLiteral("--key"), QStringLiteral("TITLE"),
                      QStringLiteral("--value"), QStringLiteral("--help"), file},
          QStringList{QStringLiteral("set"), QStringLiteral("--key=TITLE"), QStringLiteral("--value=--help"),
                      file},
          QStringList{QStringLiteral("set"), QStringLiteral("--"), file, QStringLiteral("TITLE"),
                      QStringLiteral("--help")}}) {
        result = cli(arguments);
        ASSERT_EQ(result.exitCode, 0)
            << arguments.join(u' ').toStdString() << result.standardError.toStdString();
        EXPECT_EQ(title(), QJsonArray{QStringLiteral("--help")}) << arguments.join(u' ').toStdString();
        ASSERT_EQ(cli({QStringLiteral("set"), file, QStringLiteral("TITLE"), QString()}).exitCode, 0);
    }
}

TEST(TagWriteCommand, CoverEmbedsAndRemovesAnImage) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    auto result = cli({QStringLiteral("cover"), file, test::corpusFile(QStringLiteral("other.png"))});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(dumped(file).value(QStringLiteral("pictures")).toArray().size(), 1);
    result = cli({QStringLiteral("cover"), file, QStringLiteral("--remove")});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(dumped(file).value(QStringLiteral("pictures")).toArray().isEmpty());
}

TEST(TagWriteCommand, CoverIsPreparedAsThePanelPreparesIt) {
    // A wide WebP is neither JPEG nor PNG nor small enough: it must arrive as a 2000 px JPEG.
    const QString image = QDir(test::scratchDirectory()).filePath(QStringLiteral("wide.webp"));
    QImage picture(2500, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(image, "WEBP"));
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    const auto result = cli({QStringLiteral("cover"), file, image});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const auto info = AudioProbe::probe(file);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->cover);
    EXPECT_EQ(info->cover->summary(), QStringLiteral("2000 × 80 JPEG"));
}

TEST(TagWriteCommand, KeepDateKeepsTheModificationTime) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("aac.m4a")));
    test::checkedRun(QStringLiteral("touch"),
                     {QStringLiteral("-d"), QStringLiteral("2001-02-03 04:05:06.123456789"), file});
    const auto before =
        test::checkedRun(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%y"), file});
    ASSERT_EQ(cli({QStringLiteral("set"), file, QStringLiteral("ARTIST"), QStringLiteral("Dated"),
                   QStringLiteral("--keep-date")})
                  .exitCode,
              0);
    EXPECT_EQ(test::checkedRun(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%y"), file}),
              before);
    ASSERT_EQ(
        cli({QStringLiteral("set"), file, QStringLiteral("ARTIST"), QStringLiteral("Undated")}).exitCode, 0);
    EXPECT_NE(test::checkedRun(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%y"), file}),
              before);
}

TEST(TagWriteCommand, FailuresPrintTheAlertAndExitWithTheResult) {
    const QString text = QDir(test::scratchDirectory()).filePath(QStringLiteral("readme.txt"));
    test::writeAll(text, "not audio");
    auto result = cli({QStringLiteral("set"), text, QStringLiteral("TITLE"), QStringLiteral("x")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(
        result.standardError.contains("Couldn't save the tag\nAuralens can't write tags to \"readme.txt\"."))
        << result.standardError.toStdString();

    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("opusenc.opus")));
    test::ImmutableFile locked(file);
    if (locked.available()) {
        result = cli({QStringLiteral("cover"), file, QStringLiteral("--remove")});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.standardError.contains(
            "\"opusenc.opus\" is locked, or you don't have permission to change it."))
            << result.standardError.toStdString();
    }
}

TEST(TagWriteCommand, BadArgumentsAreUsageErrors) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    const QByteArray before = test::readAll(file);
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    for (const auto& c :
         {Case{{QStringLiteral("set"), file, QStringLiteral("TITLE")}, 64},
          Case{{QStringLiteral("set"), file, QStringLiteral(" "), QStringLiteral("x")}, 64},
          Case{{QStringLiteral("cover"), file}, 64},
          Case{{QStringLiteral("cover"), file, test::corpusFile(QStringLiteral("missing.jpg"))}, 66},
          Case{{QStringLiteral("cover"), file, test::tagCorpusScript()}, 66},
          Case{{QStringLiteral("set"), QStringLiteral("--key"), QStringLiteral("TITLE"), file}, 64},
          Case{{QStringLiteral("set"), QStringLiteral("--key=TITLE"), QStringLiteral("--value=x")}, 64},
          Case{{QStringLiteral("set"), QStringLiteral("--key="), QStringLiteral("--value=x"), file}, 64},
          Case{{QStringLiteral("set"), QStringLiteral("--key=TITLE"), QStringLiteral("--value=x"),
                QStringLiteral("--bogus"), file},
               64},
          Case{{QStringLiteral("set"), file, QStringLiteral("--value")}, 64},
          Case{{QStringLiteral("cover"), QStringLiteral("--image"),
                test::corpusFile(QStringLiteral("other.png")), QStringLiteral("--remove"), file},
               64},
          Case{{QStringLiteral("cover"), QStringLiteral("--remove")}, 64},
          Case{{QStringLiteral("cover"), QStringLiteral("--image"), test::tagCorpusScript(), file, file},
               66}}) {
        const auto result = cli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_FALSE(result.standardError.isEmpty());
    }
    EXPECT_EQ(test::readAll(file), before);
}

// Whether any field the outside reader sees in `file` holds `value`.
bool holdsValue(const QJsonObject& dump, const QString& value) {
    const QJsonObject fields = dump.value(QStringLiteral("fields")).toObject();
    for (auto field = fields.begin(); field != fields.end(); ++field)
        if (field.value().toArray().contains(value)) return true;
    return false;
}

TEST(TagWriteCommand, SetWritesManyFilesInOneRun) {
    // Formats with different tag kinds, the same file named twice and a hard link to another: files
    // that are one file on disk are written one after the other, never at the same time.
    QStringList files;
    for (const char* name :
         {"mutagen-v24.mp3", "metaflac.flac", "vorbiscomment.ogg", "opusenc.opus", "aac.m4a",
          "attributes.wma", "ape.wv", "id3.aiff", "info.wav", "ape.mpc", "id3.tta"})
        files.append(test::copyToScratch(test::corpusFile(QString::fromUtf8(name))));
    const QString link = files[1] + QStringLiteral(".link.flac");
    ASSERT_TRUE(QFile::link(files[0], files[0] + QStringLiteral(".symlink.mp3")));
    test::checkedRun(QStringLiteral("ln"), {files[1], link});
    const QString text = QDir(test::scratchDirectory()).filePath(QStringLiteral("batch-notes.txt"));
    test::writeAll(text, "not audio");
    const QJsonObject before = test::outsideDump(files);

    const QStringList arguments = QStringList{files[0] + QStringLiteral(".symlink.mp3"), link, text} + files;
    const QString title = QStringLiteral("Batch – Ü");
    const auto result =
        cli(QStringList{QStringLiteral("set"), QStringLiteral("--key"), QStringLiteral("title"),
                        QStringLiteral("--value"), title, QStringLiteral("--")} +
            arguments);
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();

    // One line per file in argument order: written files on standard output, the failure on standard
    // error with the alert, then how many failed.
    QByteArray expected;
    for (const QString& file : arguments)
        if (file != text) expected += file.toUtf8() + ": written\n";
    EXPECT_EQ(result.standardOutput, expected);
    EXPECT_EQ(result.standardError,
              text.toUtf8() + ": Couldn't save the tag: Auralens can't write tags to \"batch-notes.txt\".\n"
                              "auralens-cli: 1 of 14 files were not written\n");
    EXPECT_EQ(test::readAll(text), "not audio");

    const QJsonObject after = test::outsideDump(files);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(holdsValue(after.value(file).toObject(), title));
        EXPECT_EQ(after.value(file).toObject().value(QStringLiteral("audio")),
                  before.value(file).toObject().value(QStringLiteral("audio")));
        EXPECT_EQ(after.value(file).toObject().value(QStringLiteral("pictures")),
                  before.value(file).toObject().value(QStringLiteral("pictures")));
    }
    // No backup or scratch folder is left beside the files.
    for (const QString& file : files)
        EXPECT_EQ(QDir(QFileInfo(file).path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                      .filter(QStringLiteral("auralens")),
                  QStringList{});
}

TEST(TagWriteCommand, CoverWritesAndRemovesInManyFiles) {
    QStringList files;
    for (const char* name : {"untagged.mp3", "metaflac.flac", "alac.m4a", "opusenc.opus"})
        files.append(test::copyToScratch(test::corpusFile(QString::fromUtf8(name))));
    const QString image = test::corpusFile(QStringLiteral("other.png"));
    auto result = cli(QStringList{QStringLiteral("cover"), QStringLiteral("--image=") + image,
                                  QStringLiteral("--keep-date")} +
                      files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QByteArray sha = QCryptographicHash::hash(test::readAll(image), QCryptographicHash::Sha1).toHex();
    const auto holdsImage = [&](const QJsonObject& dump, const QString& file) {
        for (const auto& picture : dump.value(file).toObject().value(QStringLiteral("pictures")).toArray())
            if (picture.toObject().value(QStringLiteral("sha")).toString().toUtf8() == sha) return true;
        return false;
    };
    QJsonObject dump = test::outsideDump(files);
    for (const QString& file : files)
        EXPECT_TRUE(holdsImage(dump, file)) << file.toStdString();

    result = cli(QStringList{QStringLiteral("cover"), QStringLiteral("--remove")} + files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    dump = test::outsideDump(files);
    for (const QString& file : files)
        EXPECT_FALSE(holdsImage(dump, file)) << file.toStdString();
}

TEST(TagWriteCommand, BatchShowsProgressOnATerminal) {
    // `script` runs the command on a pseudo-terminal: progress is drawn there, and erased again.
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files.append(test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3"))));
    QString command =
        QStringLiteral(AURALENS_BINARY_DIR "/src/cli/auralens-cli set --key ARTIST --value Tty");
    for (const QString& file : files)
        command += u" '" + file + u'\'';
    const auto result =
        test::run(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(" of 3 files")) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("\r\x1b[K")) << result.standardOutput.toStdString();
    for (const QString& file : files)
        EXPECT_TRUE(result.standardOutput.contains(QByteArray(file.toUtf8() + ": written")))
            << file.toStdString();
}

} // namespace
} // namespace auralens
