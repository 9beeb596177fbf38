// What auralens-cli puts on a terminal: control characters from tags and names escaped, library
// warnings kept off standard error, names that are not UTF-8 refused clearly, a busy file told apart.
#include "common/Media.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace auralens {
namespace {

test::ProcessResult cli(const QStringList& arguments) {
    return test::run(QStringLiteral(AURALENS_CLI), arguments);
}

// Runs the tool through the shell so that arguments can be raw bytes (printf escapes).
test::ProcessResult shell(const QString& script) {
    return test::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral(AURALENS_CLI)});
}

TEST(CliOutput, ControlCharactersInTagsAndNamesAreEscaped) {
    const QString folder = QDir(test::scratchDirectory()).filePath(QStringLiteral("escapes"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("bell\a.mp3"));
    QFile::copy(test::corpusFile(QStringLiteral("eyed3-v23.mp3")), file);
    ASSERT_EQ(cli({QStringLiteral("set"), file, QStringLiteral("TITLE"),
                   QStringLiteral("\x1b[31mred\x1b]0;owned\a")})
                  .exitCode,
              0);
    const auto text = cli({QStringLiteral("info"), QStringLiteral("--no-loudness"), file});
    ASSERT_EQ(text.exitCode, 0) << text.standardError.toStdString();
    EXPECT_FALSE(text.standardOutput.contains('\x1b')) << text.standardOutput.toStdString();
    EXPECT_FALSE(text.standardOutput.contains('\a'));
    EXPECT_TRUE(text.standardOutput.contains("\\x1b[31mred\\x1b]0;owned\\x07"));
    EXPECT_TRUE(text.standardOutput.contains("bell\\x07.mp3"));
    EXPECT_TRUE(text.standardOutput.contains('\n')) << "line breaks are the report's layout";

    // JSON carries the value itself, escaped the JSON way.
    const auto json =
        cli({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--no-loudness"), file});
    EXPECT_TRUE(json.standardOutput.contains("\\u001b[31mred")) << json.standardOutput.toStdString();

    const auto missing =
        cli({QStringLiteral("info"), QDir(folder).filePath(QStringLiteral("gone\x1b[2J.mp3"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.standardError.contains('\x1b'));
    EXPECT_TRUE(missing.standardError.contains("gone\\x1b[2J.mp3"));
}

// A damaged JPEG makes the image library warn while the cover is prepared; the write still works
// and standard error stays empty.
TEST(CliOutput, LibraryWarningsStayOffStandardError) {
    const QString folder = QDir(test::scratchDirectory()).filePath(QStringLiteral("warnings"));
    QDir().mkpath(folder);
    QImage picture(2600, 300, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString whole = QDir(folder).filePath(QStringLiteral("whole.jpg"));
    ASSERT_TRUE(picture.save(whole, "JPEG"));
    const QString cut = QDir(folder).filePath(QStringLiteral("cut.jpg"));
    const QByteArray bytes = test::readAll(whole);
    test::writeAll(cut, bytes.left(bytes.size() * 2 / 3));
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("untagged.mp3")));
    const auto result = cli({QStringLiteral("cover"), file, cut});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
}

TEST(CliOutput, NamesThatAreNotUtf8AreRefusedClearly) {
    const QString folder = QDir(test::scratchDirectory()).filePath(QStringLiteral("latin1"));
    QDir().mkpath(folder);
    const QString source = test::corpusFile(QStringLiteral("eyed3-v23.mp3"));
    ASSERT_TRUE(shell(QStringLiteral("cp '%1' \"%2/$(printf 'caf\\351.mp3')\"").arg(source, folder)).ok());
    const QByteArray before = test::readAll(source);

    const auto info =
        shell(QStringLiteral("exec \"$0\" info --no-loudness \"%1/$(printf 'caf\\351.mp3')\"").arg(folder));
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(info.standardError.contains("caf\\xe9.mp3: the file name is not valid UTF-8"))
        << info.standardError.toStdString();
    const auto json = shell(
        QStringLiteral("exec \"$0\" info --json --no-loudness \"%1/$(printf 'caf\\351.mp3')\"").arg(folder));
    EXPECT_TRUE(json.standardOutput.contains("The file name is not valid UTF-8"))
        << json.standardOutput.toStdString();

    const auto set =
        shell(QStringLiteral("exec \"$0\" set \"%1/$(printf 'caf\\351.mp3')\" TITLE x").arg(folder));
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(set.standardError.contains("not valid UTF-8"));
    const auto listing = shell(QStringLiteral("cat \"%1/$(printf 'caf\\351.mp3')\"").arg(folder));
    EXPECT_EQ(listing.standardOutput, before);
}

// Another writer holds the file (here flock(1), the same lock every writer of ours takes) for longer
// than a writer waits: its own exit code and a message that says why.
TEST(CliOutput, ABusyFileHasItsOwnExitCode) {
    const QString file = test::copyToScratch(test::corpusFile(QStringLiteral("metaflac.flac")));
    const QByteArray before = test::readAll(file);
    QProcess holder;
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-x"), file, QStringLiteral("sleep"), QStringLiteral("13")});
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(300);
    const auto result = cli({QStringLiteral("set"), file, QStringLiteral("TITLE"), QStringLiteral("Busy")});
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_TRUE(result.standardError.contains("is busy")) << result.standardError.toStdString();
    EXPECT_EQ(test::readAll(file), before);
    EXPECT_TRUE(cli({QStringLiteral("--help")}).standardOutput.contains("75 file busy"));
}

} // namespace
} // namespace auralens
