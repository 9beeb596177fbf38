// auralens-cli set and cover, end to end: exit codes, alert texts, what lands in the file.
#include "common/Media.h"
#include "common/ScratchMount.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include <QFileInfo>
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

TEST(TagWriteCommand, CoverEmbedsAndRemovesAnImage) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    auto result = cli({QStringLiteral("cover"), file, test::corpusFile(QStringLiteral("other.png"))});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(dumped(file).value(QStringLiteral("pictures")).toArray().size(), 1);
    result = cli({QStringLiteral("cover"), file, QStringLiteral("--remove")});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(dumped(file).value(QStringLiteral("pictures")).toArray().isEmpty());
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
          Case{{QStringLiteral("cover"), file, test::tagCorpusScript()}, 66}}) {
        const auto result = cli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_FALSE(result.standardError.isEmpty());
    }
    EXPECT_EQ(test::readAll(file), before);
}

} // namespace
} // namespace auralens
