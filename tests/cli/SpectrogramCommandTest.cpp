#include "common/Media.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace auralens;

namespace {

test::ProcessResult cli(const QStringList& arguments) {
    return test::run(QStringLiteral(AURALENS_CLI), arguments);
}

// Four seconds of a 3 kHz sine in 16-bit FLAC at 44.1 kHz: above it only the rounding noise.
QString toneFlac() {
    return test::ffmpegGenerated(QStringLiteral("spectrogram-tone.flac"),
                                 test::toneInput(4, 44100, 1, 3000) +
                                     QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")});
}

TEST(SpectrogramCommand, WritesThePictureAtTheAskedSize) {
    const QString out =
        QDir(test::scratchFolder(QStringLiteral("spectrogram"))).filePath(QStringLiteral("tone.png"));
    const auto result =
        cli({QStringLiteral("spectrogram"), toneFlac(), QStringLiteral("-o"), out, QStringLiteral("--width"),
             QStringLiteral("400"), QStringLiteral("--height"), QStringLiteral("200")});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.isEmpty());
    const QImage image(out);
    ASSERT_EQ(image.size(), QSize(400, 200));
    // The sine is the brightest row in every column, 3 / 22.05 of the height up from the bottom.
    const int expectedY = int(std::lround(200 - 3000.0 / 22050 * 200));
    for (const int x : {20, 200, 380}) {
        int brightest = 0;
        for (int y = 0; y < 200; ++y)
            if (qGray(image.pixel(x, y)) > qGray(image.pixel(x, brightest))) brightest = y;
        EXPECT_NEAR(brightest, expectedY, 2) << "column " << x;
        // The rounding noise is far darker than the sine.
        EXPECT_LT(qGray(image.pixel(x, 20)) + 60, qGray(image.pixel(x, brightest)));
    }
    // The default size.
    const QString defaults =
        QDir(test::scratchFolder(QStringLiteral("spectrogram"))).filePath(QStringLiteral("default.png"));
    ASSERT_EQ(
        cli({QStringLiteral("spectrogram"), QStringLiteral("-o"), defaults, QStringLiteral("--"), toneFlac()})
            .exitCode,
        0);
    EXPECT_EQ(QImage(defaults).size(), QSize(1024, 512));
}

TEST(SpectrogramCommand, FailsClearlyOnBadInput) {
    const QString dir = test::scratchFolder(QStringLiteral("spectrogram-errors"));
    const QString out = QDir(dir).filePath(QStringLiteral("out.png"));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const QString notAudio = QDir(dir).filePath(QStringLiteral("notes.txt"));
    test::writeAll(notAudio, "not audio at all\n");
    const QList<Case> cases{
        {{toneFlac()}, 2, "no output file given"},
        {{QStringLiteral("-o"), out}, 2, "no file given"},
        {{toneFlac(), QStringLiteral("-o"), out, QStringLiteral("--width"), QStringLiteral("5")},
         2,
         "--width takes"},
        {{toneFlac(), QStringLiteral("-o"), out, QStringLiteral("--height"), QStringLiteral("x")},
         2,
         "--height takes"},
        {{toneFlac(), QStringLiteral("-o"), out, QStringLiteral("--colour")}, 2, "unknown option '--colour'"},
        {{notAudio, QStringLiteral("-o"), out}, 1, "Not an audio file FFmpeg can decode"},
        {{QDir(dir).filePath(QStringLiteral("missing.flac")), QStringLiteral("-o"), out},
         1,
         "Not an audio file"},
        {{toneFlac(), QStringLiteral("-o"), QDir(dir).filePath(QStringLiteral("no/such/folder/out.png"))},
         3,
         "cannot be written"},
    };
    for (const Case& c : cases) {
        const auto result = cli(QStringList{QStringLiteral("spectrogram")} + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.standardError.contains(c.message)) << result.standardError.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

// info runs the lossless check on lossless files (a row and a JSON member), on lossy ones only when asked.
TEST(InfoCommandLosslessCheck, ReportsTheVerdictInTextAndJson) {
    const QString flac = toneFlac();
    const QString mp3 =
        test::ffmpegGenerated(QStringLiteral("spectrogram-tone.mp3"),
                              {QStringLiteral("-i"), flac, QStringLiteral("-b:a"), QStringLiteral("128k")});
    const auto text = cli({QStringLiteral("info"), QStringLiteral("--no-loudness"), flac});
    ASSERT_EQ(text.exitCode, 0);
    // A lone sine says nothing about a lossy source.
    EXPECT_TRUE(
        text.standardOutput.contains("\nLossless check: inconclusive (little high-frequency content)\n"))
        << text.standardOutput.toStdString();

    const auto json =
        cli({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--no-loudness"), flac, mp3});
    ASSERT_EQ(json.exitCode, 0);
    const QJsonArray files = QJsonDocument::fromJson(json.standardOutput).array();
    ASSERT_EQ(files.size(), 2);
    const QJsonObject check = files[0].toObject()[QStringLiteral("losslessCheck")].toObject();
    EXPECT_EQ(check[QStringLiteral("verdict")].toString(), QStringLiteral("inconclusive"));
    EXPECT_TRUE(check[QStringLiteral("confidence")].isDouble());
    EXPECT_TRUE(check[QStringLiteral("bandLimitHz")].isDouble());
    EXPECT_TRUE(files[1].toObject()[QStringLiteral("losslessCheck")].isNull());

    const auto asked = cli({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--no-loudness"),
                            QStringLiteral("--lossless-check"), mp3});
    EXPECT_TRUE(QJsonDocument::fromJson(asked.standardOutput)
                    .array()[0]
                    .toObject()[QStringLiteral("losslessCheck")]
                    .isObject());
    const auto off = cli({QStringLiteral("info"), QStringLiteral("--no-loudness"),
                          QStringLiteral("--no-lossless-check"), flac});
    EXPECT_FALSE(off.standardOutput.contains("Lossless check"));
}

} // namespace
