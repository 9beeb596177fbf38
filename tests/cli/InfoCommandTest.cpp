#include "common/Media.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"
#include "inspection/AudioProbe.h"
#include "inspection/InfoReport.h"
#include "inspection/LosslessCheck.h"
#include "inspection/LoudnessMeter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace auralens;

namespace {

test::ProcessResult cli(const QStringList& arguments) {
    return test::run(QStringLiteral(AURALENS_CLI), QStringList{QStringLiteral("info")} + arguments);
}

QJsonArray jsonOf(const test::ProcessResult& result) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.standardOutput.toStdString();
    EXPECT_TRUE(document.isArray());
    return document.array();
}

struct Media {
    QString mp3, flac, m4a;
};

const Media& media() {
    static const Media made = [] {
        Media m;
        const QString dir = QDir(test::scratchDirectory()).filePath(QStringLiteral("cli-media"));
        QDir().mkpath(dir);
        const QString cover = QDir(dir).filePath(QStringLiteral("art.png"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        picture.save(cover, "PNG");
        const QStringList tags{QStringLiteral("-metadata"), QStringLiteral("title=Song"),
                               QStringLiteral("-metadata"), QStringLiteral("artist=Band"),
                               QStringLiteral("-metadata"), QStringLiteral("album=Record")};
        m.mp3 = test::ffmpegGenerated(QStringLiteral("cli.mp3"),
                                      test::toneInput(3) + tags +
                                          QStringList{QStringLiteral("-b:a"), QStringLiteral("160k"),
                                                      QStringLiteral("-metadata"),
                                                      QStringLiteral("REPLAYGAIN_TRACK_GAIN=-6.20 dB")});
        m.flac = test::ffmpegGenerated(QStringLiteral("cli.flac"),
                                       test::toneInput(2, 48000, 1) + tags +
                                           QStringList{QStringLiteral("-sample_fmt"), QStringLiteral("s32"),
                                                       QStringLiteral("-bits_per_raw_sample"),
                                                       QStringLiteral("24")});
        m.m4a = test::ffmpegGenerated(
            QStringLiteral("cli.m4a"),
            test::toneInput(2) +
                QStringList{QStringLiteral("-i"), cover, QStringLiteral("-map"), QStringLiteral("0"),
                            QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c:a"),
                            QStringLiteral("aac"), QStringLiteral("-c:v"), QStringLiteral("copy"),
                            QStringLiteral("-disposition:v"), QStringLiteral("attached_pic")} +
                tags);
        return m;
    }();
    return made;
}

// The fields FFmpeg's own tool reports must come out the same.
void compareWithFfprobe(const QJsonObject& ours, const QString& path) {
    const QJsonObject probe = test::ffprobe(path);
    const QJsonObject format = probe.value(u"format").toObject();
    QJsonObject audio;
    for (const auto& stream : probe.value(u"streams").toArray())
        if (stream.toObject().value(u"codec_type").toString() == u"audio") audio = stream.toObject();
    const std::string name = path.toStdString();
    EXPECT_EQ(ours.value(u"container").toString(), format.value(u"format_long_name").toString()) << name;
    EXPECT_EQ(ours.value(u"codec").toString(), audio.value(u"codec_long_name").toString()) << name;
    EXPECT_EQ(ours.value(u"sampleRate").toInt(), audio.value(u"sample_rate").toString().toInt()) << name;
    EXPECT_EQ(ours.value(u"channels").toInt(), audio.value(u"channels").toInt()) << name;
    EXPECT_EQ(ours.value(u"channelLayout").toString(), audio.value(u"channel_layout").toString()) << name;
    EXPECT_EQ(ours.value(u"sampleFormat").toString(), audio.value(u"sample_fmt").toString()) << name;
    EXPECT_NEAR(ours.value(u"duration").toDouble(), format.value(u"duration").toString().toDouble(), 0.001)
        << name;
    const qint64 streamRate = audio.value(u"bit_rate").toString().toLongLong();
    const qint64 expectedRate =
        streamRate > 0 ? streamRate : format.value(u"bit_rate").toString().toLongLong();
    EXPECT_EQ(qint64(ours.value(u"bitRate").toDouble()), expectedRate) << name;
    if (audio.contains(u"profile")) {
        EXPECT_EQ(ours.value(u"codecProfile").toString(), audio.value(u"profile").toString()) << name;
    }
    EXPECT_EQ(qint64(ours.value(u"fileSize").toDouble()), QFileInfo(path).size()) << name;
    // Every container tag ffprobe lists is among our raw tags with the same value.
    const QJsonArray raw = ours.value(u"rawTags").toArray();
    const QJsonObject tags = format.value(u"tags").toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const QJsonObject expected{{QStringLiteral("key"), it.key()}, {QStringLiteral("value"), it.value()}};
        EXPECT_TRUE(raw.contains(expected)) << name << ": " << it.key().toStdString();
    }
}

} // namespace

TEST(InfoCommand, JsonAgreesWithFfprobe) {
    const Media& m = media();
    const auto result =
        cli({QStringLiteral("--json"), QStringLiteral("--no-loudness"), m.mp3, m.flac, m.m4a});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QJsonArray files = jsonOf(result);
    ASSERT_EQ(files.size(), 3);
    const QStringList paths{m.mp3, m.flac, m.m4a};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject file = files[i].toObject();
        EXPECT_EQ(file.value(u"path").toString(), paths[i]);
        EXPECT_FALSE(file.contains(u"error"));
        EXPECT_TRUE(file.value(u"loudness").isNull());
        compareWithFfprobe(file, paths[i]);
    }

    const QJsonObject mp3 = files[0].toObject();
    EXPECT_FALSE(mp3.value(u"isLossless").toBool());
    EXPECT_EQ(mp3.value(u"mp3").toObject().value(u"mode").toString(), QStringLiteral("CBR"));
    EXPECT_TRUE(mp3.value(u"mp3").toObject().value(u"hasHeader").toBool());
    EXPECT_TRUE(mp3.value(u"mp3").toObject().value(u"encoder").toString().startsWith(u"FFmpeg (Lavc"));
    EXPECT_EQ(mp3.value(u"replayGain").toObject().value(u"trackGain").toString(), QStringLiteral("-6.20 dB"));
    EXPECT_TRUE(mp3.value(u"replayGain").toObject().value(u"albumGain").isNull());
    EXPECT_TRUE(mp3.value(u"cover").isNull());
    const QJsonArray firstRow{QStringLiteral("Codec"), QStringLiteral("MP3 (MPEG audio layer 3) · lossy")};
    EXPECT_EQ(mp3.value(u"rows").toArray().first().toArray(), firstRow);
    EXPECT_TRUE(mp3.value(u"tags").toArray().contains(
        QJsonObject{{QStringLiteral("key"), QStringLiteral("title")},
                    {QStringLiteral("value"), QStringLiteral("Song")}}));

    const QJsonObject flac = files[1].toObject();
    EXPECT_TRUE(flac.value(u"isLossless").toBool());
    EXPECT_EQ(flac.value(u"bitDepth").toInt(), 24);
    EXPECT_TRUE(flac.value(u"mp3").isNull());
    EXPECT_TRUE(flac.value(u"replayGain").isNull());

    const QJsonObject cover = files[2].toObject().value(u"cover").toObject();
    EXPECT_EQ(cover.value(u"summary").toString(), QStringLiteral("40 × 30 PNG"));
    EXPECT_EQ(cover.value(u"fileExtension").toString(), QStringLiteral("png"));
    EXPECT_TRUE(cover.value(u"file").isNull());
    EXPECT_GT(cover.value(u"bytes").toInt(), 0);
}

TEST(InfoCommand, TextIsThePanelReportInArgumentOrder) {
    const Media& m = media();
    struct Case {
        bool allTags;
        bool loudness;
    };
    for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
        QStringList arguments{m.flac, m.mp3};
        if (c.allTags) arguments.prepend(QStringLiteral("--all-tags"));
        if (!c.loudness) arguments.prepend(QStringLiteral("--no-loudness"));
        const auto result = cli(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        // Standard error is not a terminal here: no progress may appear on it.
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
        QString expected;
        for (const QString& path : {m.flac, m.mp3}) {
            const auto info = AudioProbe::probe(path);
            ASSERT_TRUE(info);
            std::optional<Loudness> loudness;
            if (c.loudness) {
                loudness = LoudnessMeter::measure(path, [] { return false; });
                ASSERT_TRUE(loudness);
            }
            // Lossless files are checked as well.
            std::optional<LosslessCheck> lossless;
            if (LosslessCheck::appliesTo(info.value())) lossless = LosslessCheck::run(path, info.value(), {});
            if (!expected.isEmpty()) expected += u'\n';
            expected += *InfoReport::report(path, info.value(), true, c.allTags, loudness, false,
                                            QFileInfo(path).size(), lossless);
        }
        const QString output = QString::fromUtf8(result.standardOutput);
        EXPECT_EQ(output, expected);
        EXPECT_EQ(output.contains(QStringLiteral(" LUFS · true peak ")), c.loudness);
    }
}

TEST(InfoCommand, JsonCarriesTheMeasuredLoudness) {
    const Media& m = media();
    const QString silence =
        test::ffmpegGenerated(QStringLiteral("cli-silence.flac"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("anullsrc=r=44100:cl=stereo:d=1")});
    const auto result = cli({QStringLiteral("--json"), m.flac, silence});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QJsonArray files = jsonOf(result);
    ASSERT_EQ(files.size(), 2);
    const auto expected = LoudnessMeter::measure(m.flac, [] { return false; });
    ASSERT_TRUE(expected);
    const QJsonObject tone = files[0].toObject().value(u"loudness").toObject();
    EXPECT_DOUBLE_EQ(tone.value(u"integratedLUFS").toDouble(), expected->integratedLUFS);
    EXPECT_DOUBLE_EQ(tone.value(u"samplePeak").toDouble(), expected->samplePeak);
    EXPECT_DOUBLE_EQ(tone.value(u"truePeak").toDouble(), expected->highestPeak());
    EXPECT_NEAR(tone.value(u"truePeakDBTP").toDouble(), 20 * std::log10(expected->highestPeak()), 1e-9);
    ASSERT_EQ(tone.value(u"channelTruePeaksDBTP").toArray().size(),
              qsizetype(expected->channelTruePeaks.size()));
    EXPECT_GE(tone.value(u"truePeak").toDouble(), expected->samplePeak);
    EXPECT_EQ(tone.value(u"loudnessRangeLU").isNull(), !expected->loudnessRange);
    // Digital silence: no finite loudness, a zero peak, and the row says so.
    const QJsonObject quiet = files[1].toObject().value(u"loudness").toObject();
    EXPECT_TRUE(quiet.value(u"integratedLUFS").isNull());
    EXPECT_EQ(quiet.value(u"samplePeak").toDouble(), 0.0);
    EXPECT_TRUE(quiet.value(u"truePeakDBTP").isNull());
    EXPECT_TRUE(quiet.value(u"loudnessRangeLU").isNull());
    bool sawRow = false;
    for (const auto& row : files[1].toObject().value(u"rows").toArray())
        if (row.toArray().at(0).toString() == u"Loudness") {
            sawRow = true;
            EXPECT_EQ(row.toArray().at(1).toString(), QStringLiteral("silence · true peak -inf dBTP"));
        }
    EXPECT_TRUE(sawRow);
}

TEST(InfoCommand, BadInputIsReportedAndTheRunGoesOn) {
    const Media& m = media();
    const QString dir = QDir(test::scratchDirectory()).filePath(QStringLiteral("cli-bad"));
    QDir().mkpath(dir);
    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = QDir(dir).filePath(QString::fromUtf8(name));
        test::writeAll(path, bytes);
        return path;
    };
    QByteArray noise;
    for (int i = 0; i < 5000; ++i)
        noise.append(char((i * 7919) % 127));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString jpeg = QDir(dir).filePath(QStringLiteral("picture.jpg"));
    picture.save(jpeg, "JPEG");
    const QStringList bad{QDir(dir).filePath(QStringLiteral("missing.mp3")), file("empty.mp3", {}),
                          file("noise.bin", noise), jpeg, dir};
    const QString truncated =
        file("truncated.flac", test::readAll(m.flac).left(QFileInfo(m.flac).size() / 2));

    const QStringList arguments = QStringList{m.mp3} + bad + QStringList{truncated};
    const auto text = cli(arguments);
    EXPECT_EQ(text.exitCode, 1);
    const QString errors = QString::fromUtf8(text.standardError);
    for (const auto& path : bad)
        EXPECT_TRUE(errors.contains(path + u": Not an audio file FFmpeg can read")) << errors.toStdString();
    const QString output = QString::fromUtf8(text.standardOutput);
    EXPECT_TRUE(output.startsWith(u"Band - Song\n")) << output.toStdString();
    EXPECT_TRUE(output.contains(u"\n\nBand - Song\nFLAC")) << output.toStdString(); // the truncated copy

    const auto json = cli(QStringList{QStringLiteral("--json")} + arguments);
    EXPECT_EQ(json.exitCode, 1);
    const QJsonArray files = jsonOf(json);
    ASSERT_EQ(files.size(), arguments.size());
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject object = files[i].toObject();
        EXPECT_EQ(object.value(u"path").toString(), arguments[i]);
        if (bad.contains(arguments[i])) {
            EXPECT_EQ(object, (QJsonObject{{QStringLiteral("path"), arguments[i]},
                                           {QStringLiteral("error"),
                                            QStringLiteral("Not an audio file FFmpeg can read")}}));
        } else {
            EXPECT_FALSE(object.contains(u"error")) << arguments[i].toStdString();
            EXPECT_GT(object.value(u"sampleRate").toInt(), 0);
        }
    }
}

TEST(InfoCommand, AFileThatTakesTooLongIsStoppedAndTheRunGoesOn) {
    const QString slow = test::slowHeaderMP3();
    const auto text = cli({QStringLiteral("--no-loudness"), QStringLiteral("--probe-timeout"),
                           QStringLiteral("0.3"), slow, media().mp3});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(text.standardError.contains(QByteArray(slow.toUtf8() + ": Reading this file took too long")))
        << text.standardError.toStdString();
    EXPECT_TRUE(text.standardOutput.startsWith("Band - Song\n")) << text.standardOutput.toStdString();

    const auto json = cli({QStringLiteral("--json"), QStringLiteral("--no-loudness"),
                           QStringLiteral("--probe-timeout"), QStringLiteral("0.3"), slow});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(jsonOf(json).first().toObject().value(u"error").toString(),
              QStringLiteral("Reading this file took too long"));
}

// The time limit holds while the tag is read: a file whose tag takes seconds to read is given up
// close to the limit, not when the reading ends.
TEST(InfoCommand, TheTimeLimitHoldsWhileATagIsRead) {
    const QString slow = test::slowHeaderMP3();
    QElapsedTimer timer;
    timer.start();
    const auto result =
        cli({QStringLiteral("--no-loudness"), QStringLiteral("--probe-timeout"), QStringLiteral("1"), slow});
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains("Reading this file took too long (Reading stopped after 1 s)"))
        << result.standardError.toStdString();
    // Loose: the limit plus the start of a process on a busy machine (the limit's own precision is
    // checked in process by the probe's tests); reading the whole tag would take many seconds.
    EXPECT_LT(elapsed, 3000);
}

// A tag of a hundred thousand frames is read whole and listed whole: every raw tag in the JSON
// document and in the report of all tags.
TEST(InfoCommand, AHundredThousandFrameTagIsReadWhole) {
    const QString file = test::hugeTagFile(QStringLiteral("txxx"), 100000);
    const auto json = cli({QStringLiteral("--json"), QStringLiteral("--no-loudness"), file});
    ASSERT_EQ(json.exitCode, 0) << json.standardError.toStdString();
    const QJsonObject object = jsonOf(json).first().toObject();
    // The container's 100,000 tags, then the stream's encoder name from the MP3's own header.
    const QJsonArray raw = object.value(u"rawTags").toArray();
    ASSERT_EQ(raw.size(), 100001);
    const auto tag = [](const char* key, const char* value) {
        return QJsonObject{{QStringLiteral("key"), QLatin1String(key)},
                           {QStringLiteral("value"), QLatin1String(value)}};
    };
    EXPECT_EQ(raw[0].toObject(), tag("key0", "value0"));
    EXPECT_EQ(raw[99999].toObject(), tag("key99999", "value99999"));
    EXPECT_EQ(raw[100000].toObject().value(u"key").toString(), QStringLiteral("encoder"));
    EXPECT_EQ(object.value(u"tags").toArray().size(), 100001);

    const auto text = cli({QStringLiteral("--all-tags"), QStringLiteral("--no-loudness"), file});
    ASSERT_EQ(text.exitCode, 0) << text.standardError.toStdString();
    EXPECT_EQ(text.standardOutput.count("\nkey"), 100000);
    EXPECT_TRUE(text.standardOutput.contains("\nkey99999: value99999\nencoder: "));
}

TEST(InfoCommand, ManyFilesKeepArgumentOrder) {
    const Media& m = media();
    QStringList arguments{QStringLiteral("--json")};
    for (int i = 0; i < 30; ++i)
        arguments.append(i % 3 == 0 ? m.m4a : i % 3 == 1 ? m.mp3 : m.flac);
    const auto result = cli(arguments);
    ASSERT_EQ(result.exitCode, 0);
    const QJsonArray files = jsonOf(result);
    ASSERT_EQ(files.size(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(files[i].toObject().value(u"path").toString(), arguments[i + 1]);
        EXPECT_EQ(files[i].toObject().value(u"isLossless").toBool(), i % 3 == 2);
    }
}

TEST(InfoCommand, UsageErrors) {
    struct Case {
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no files given"},
        {{QStringLiteral("--json")}, "no files given"},
        {{QStringLiteral("--loud"), media().mp3}, "unknown option '--loud'"},
        {{QStringLiteral("--probe-timeout")}, "--probe-timeout takes a number of seconds"},
        {{QStringLiteral("--probe-timeout"), QStringLiteral("soon"), media().mp3},
         "--probe-timeout takes a number of seconds"},
        {{QStringLiteral("--probe-timeout"), QStringLiteral("-1"), media().mp3},
         "--probe-timeout takes a number of seconds"},
    };
    for (const auto& c : cases) {
        const auto result = cli(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.standardOutput.isEmpty());
        EXPECT_TRUE(result.standardError.contains(c.message)) << result.standardError.toStdString();
    }
    // After "--" a name that starts with a dash is a file.
    const auto result = cli({QStringLiteral("--"), QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains("--json: Not an audio file FFmpeg can read"));
}
