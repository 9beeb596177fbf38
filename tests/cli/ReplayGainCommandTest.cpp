// auralens-cli replaygain, end to end: the tags land where each format keeps them, read back by an
// outside reader (python3-mutagen) and by ours, with nothing else in the file changed; values, albums,
// skipping, --force, --dry-run, --json and the exit codes.
#include "common/Media.h"
#include "common/TagCorpus.h"
#include "common/TestSupport.h"
#include "inspection/AudioProbe.h"
#include "inspection/LoudnessMeter.h"
#include "inspection/ReplayGain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

namespace auralens {
namespace {

test::ProcessResult cli(const QStringList& arguments) {
    return test::run(QStringLiteral(AURALENS_BINARY_DIR "/src/cli/auralens-cli"), arguments);
}

// The corpus files of every format the writer takes, copied into a folder of their own.
struct Library {
    QString folder;
    QStringList files;
};

Library library(const QString& name, const QStringList& corpusNames) {
    Library l;
    l.folder = test::scratchFolder(name);
    for (const QString& corpusName : corpusNames) {
        const QString target = QDir(l.folder).filePath(corpusName);
        EXPECT_TRUE(QFile::copy(test::corpusFile(corpusName), target)) << corpusName.toStdString();
        QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
        l.files.append(target);
    }
    return l;
}

const QStringList everyFormat{
    QStringLiteral("mutagen-v24.mp3"), QStringLiteral("metaflac.flac"), QStringLiteral("vorbiscomment.ogg"),
    QStringLiteral("opusenc.opus"),    QStringLiteral("aac.m4a"),       QStringLiteral("attributes.wma"),
    QStringLiteral("ape.wv"),          QStringLiteral("ape.mpc"),       QStringLiteral("id3.tta"),
    QStringLiteral("id3.aiff"),
};

// Where each format keeps the track gain, as the outside reader names it (lower case).
QString trackGainField(const QString& file) {
    const QString suffix = QFileInfo(file).suffix();
    if (suffix == u"mp3" || suffix == u"tta" || suffix == u"aiff")
        return QStringLiteral("id3v2:txxx:replaygain_track_gain");
    if (suffix == u"flac" || suffix == u"ogg") return QStringLiteral("vorbis:replaygain_track_gain");
    if (suffix == u"opus") return QStringLiteral("vorbis:r128_track_gain");
    if (suffix == u"m4a") return QStringLiteral("mp4:----:com.apple.itunes:replaygain_track_gain");
    if (suffix == u"wma") return QStringLiteral("asf:replaygain_track_gain");
    return QStringLiteral("ape:replaygain_track_gain");
}

bool isGainField(const QString& key) {
    return key.contains(u"replaygain_") || key.contains(u"r128_");
}

QJsonObject withoutGains(QJsonObject fields) {
    for (const QString& key : fields.keys())
        if (isGainField(key)) fields.remove(key);
    return fields;
}

QJsonArray parsedJson(const QByteArray& text) {
    return QJsonDocument::fromJson(text).array();
}

} // namespace

TEST(ReplayGainCommand, WritesEveryFormatAndNothingElse) {
    const Library l = library(QStringLiteral("replaygain-formats"), everyFormat);
    const QJsonObject before = test::outsideDump(l.files);

    const auto result =
        cli({QStringLiteral("replaygain"), QStringLiteral("--album"), QStringLiteral("--json"), l.folder});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString()
                                  << result.standardOutput.toStdString();
    const QJsonArray report = parsedJson(result.standardOutput);
    ASSERT_EQ(report.size(), l.files.size()) << result.standardOutput.toStdString();

    const QJsonObject after = test::outsideDump(l.files);
    std::optional<double> albumGain;
    for (const QJsonValue& entry : report) {
        const QJsonObject o = entry.toObject();
        const QString file = o.value(u"path").toString();
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(o.value(u"status").toString(), QStringLiteral("written"));
        const QJsonObject was = before.value(file).toObject(), now = after.value(file).toObject();

        // Nothing but the gain tags moved: every other field, the pictures and the decoded audio.
        EXPECT_EQ(withoutGains(now.value(u"fields").toObject()),
                  withoutGains(was.value(u"fields").toObject()));
        EXPECT_EQ(now.value(u"pictures"), was.value(u"pictures"));
        EXPECT_EQ(now.value(u"audio"), was.value(u"audio"));

        // The values: -18 LUFS less the file's loudness (Opus: -23 LUFS, in 1/256 dB).
        const auto measured = LoudnessMeter::measure(file, [] { return false; });
        ASSERT_TRUE(measured);
        const double trackGain = -18.0 - measured->integratedLUFS;
        EXPECT_NEAR(o.value(u"trackGain").toDouble(), trackGain, 0.005);
        const QJsonArray stored = now.value(u"fields").toObject().value(trackGainField(file)).toArray();
        ASSERT_EQ(stored.size(), 1) << QJsonDocument(now).toJson().toStdString();
        const bool opus = file.endsWith(u".opus");
        if (opus) {
            EXPECT_EQ(stored.at(0).toString().toInt(), std::lround((trackGain - 5) * 256));
            EXPECT_FALSE(
                now.value(u"fields").toObject().contains(QStringLiteral("vorbis:replaygain_track_gain")));
        } else {
            EXPECT_EQ(stored.at(0).toString(), QString::asprintf("%+.2f dB", trackGain));
        }

        // Our reader finds them too (the R128 gain converted to dB); except in TTA, whose ID3v2 tag
        // FFmpeg's demuxer does not read (the probe shows its ID3v1 tag only).
        if (file.endsWith(u".tta")) continue;
        auto info = AudioProbe::probe(file);
        ASSERT_TRUE(info);
        const auto gain = ReplayGain::from(*info);
        ASSERT_TRUE(gain);
        ASSERT_TRUE(gain->trackGain && gain->albumGain);
        if (!opus) {
            EXPECT_EQ(*gain->trackGain, stored.at(0).toString());
            ASSERT_TRUE(gain->trackPeak);
            EXPECT_NEAR(gain->trackPeak->toDouble(), measured->highestPeak(), 1e-5);
        }
        // One folder is one album: the same album gain everywhere.
        const double album = o.value(u"albumGain").toDouble();
        if (albumGain) {
            EXPECT_DOUBLE_EQ(album, *albumGain);
        }
        albumGain = album;
    }
    // No backup or scratch file is left beside the files.
    EXPECT_EQ(QDir(l.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              l.files.size());
}

TEST(ReplayGainCommand, SkipsTaggedFilesUnlessForcedAndDryRunWritesNothing) {
    const Library l = library(QStringLiteral("replaygain-skip"),
                              {QStringLiteral("metaflac.flac"), QStringLiteral("mutagen-v24.mp3")});
    auto bytes = [&] {
        QList<QByteArray> all;
        for (const QString& f : l.files)
            all.append(test::readAll(f));
        return all;
    };
    const auto untouched = bytes();
    auto result =
        cli(QStringList{QStringLiteral("replaygain"), QStringLiteral("--dry-run"), QStringLiteral("--")} +
            l.files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("measured (dry run, nothing written)"))
        << result.standardOutput.toStdString();
    EXPECT_EQ(bytes(), untouched);

    result = cli(QStringList{QStringLiteral("replaygain")} + l.files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const auto tagged = bytes();
    EXPECT_NE(tagged, untouched);
    // The summary table: a header, a row per file, the totals.
    const QList<QByteArray> lines = result.standardOutput.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << result.standardOutput.toStdString();
    EXPECT_TRUE(lines[0].startsWith("File")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(" LUFS") && lines[1].contains(" dBTP") && lines[1].endsWith("written"));
    EXPECT_EQ(lines[3], "2 written, 0 skipped (already tagged), 0 failed");

    result = cli(QStringList{QStringLiteral("replaygain"), QStringLiteral("--json")} + l.files);
    ASSERT_EQ(result.exitCode, 0);
    for (const QJsonValue& entry : parsedJson(result.standardOutput))
        EXPECT_EQ(entry.toObject().value(u"status").toString(), QStringLiteral("skipped"));
    EXPECT_EQ(bytes(), tagged);

    // Album gains are missing, so --album writes them; then everything is tagged.
    result =
        cli(QStringList{QStringLiteral("replaygain"), QStringLiteral("--album"), QStringLiteral("--json")} +
            l.files);
    ASSERT_EQ(result.exitCode, 0);
    for (const QJsonValue& entry : parsedJson(result.standardOutput))
        EXPECT_EQ(entry.toObject().value(u"status").toString(), QStringLiteral("written"));
    const auto withAlbum = bytes();
    result =
        cli(QStringList{QStringLiteral("replaygain"), QStringLiteral("--album"), QStringLiteral("--json")} +
            l.files);
    for (const QJsonValue& entry : parsedJson(result.standardOutput))
        EXPECT_EQ(entry.toObject().value(u"status").toString(), QStringLiteral("skipped"));
    EXPECT_EQ(bytes(), withAlbum);

    result =
        cli(QStringList{QStringLiteral("replaygain"), QStringLiteral("--force"), QStringLiteral("--json")} +
            l.files);
    ASSERT_EQ(result.exitCode, 0);
    for (const QJsonValue& entry : parsedJson(result.standardOutput))
        EXPECT_EQ(entry.toObject().value(u"status").toString(), QStringLiteral("written"));
}

TEST(ReplayGainCommand, AlbumsByTagAndByFolder) {
    // Two albums by tag in one folder: a loud and a quiet tone, each its own album, so their album
    // gains are their track gains; by folder they are one album with one gain between the two.
    const QString folder = test::scratchFolder(QStringLiteral("replaygain-albums"));
    const QStringList files{QDir(folder).filePath(QStringLiteral("loud.flac")),
                            QDir(folder).filePath(QStringLiteral("quiet.flac"))};
    const char* volumes[] = {"volume=0.9", "volume=0.1"};
    const char* albums[] = {"album=Loud", "album=Quiet"};
    for (int i = 0; i < 2; ++i)
        test::checkedRun(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=3"), QStringLiteral("-af"),
                          QString::fromLatin1(volumes[i]), QStringLiteral("-metadata"),
                          QString::fromLatin1(albums[i]), files[i]});
    auto result = cli({QStringLiteral("replaygain"), QStringLiteral("--album=tag"), QStringLiteral("--json"),
                       QStringLiteral("--dry-run"), folder});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    QJsonArray report = parsedJson(result.standardOutput);
    ASSERT_EQ(report.size(), 2);
    for (const QJsonValue& entry : report)
        EXPECT_NEAR(entry.toObject().value(u"albumGain").toDouble(),
                    entry.toObject().value(u"trackGain").toDouble(), 0.01);
    const double loud = report.at(0).toObject().value(u"trackGain").toDouble();
    const double quiet = report.at(1).toObject().value(u"trackGain").toDouble();
    EXPECT_NEAR(quiet - loud, 20 * std::log10(9.0), 0.05);

    result = cli({QStringLiteral("replaygain"), QStringLiteral("--album"), QStringLiteral("--json"),
                  QStringLiteral("--dry-run"), folder});
    report = parsedJson(result.standardOutput);
    ASSERT_EQ(report.size(), 2);
    const double album = report.at(0).toObject().value(u"albumGain").toDouble();
    EXPECT_DOUBLE_EQ(report.at(1).toObject().value(u"albumGain").toDouble(), album);
    // Gated as one programme: the quiet track is more than 10 LU down and falls below the gate.
    EXPECT_NEAR(album, loud, 0.05);
    EXPECT_EQ(report.at(0).toObject().value(u"tags").toObject().value(u"REPLAYGAIN_ALBUM_PEAK"),
              report.at(1).toObject().value(u"tags").toObject().value(u"REPLAYGAIN_ALBUM_PEAK"));
}

TEST(ReplayGainCommand, FailuresAndArguments) {
    const Library l = library(QStringLiteral("replaygain-failures"),
                              {QStringLiteral("metaflac.flac"), QStringLiteral("info.wav")});
    const QString text = QDir(l.folder).filePath(QStringLiteral("notes.flac"));
    test::writeAll(text, "not audio");
    const QString locked = QDir(l.folder).filePath(QStringLiteral("locked.flac"));
    ASSERT_TRUE(QFile::copy(l.files[0], locked));
    QFile(locked).setPermissions(QFileDevice::ReadOwner);

    // Not audio: 1 (and the run goes on); a WAV's INFO list holds no ReplayGain: the writer refuses
    // the value (3) and the file is as it was; a read-only file: 2. The first failure's code wins.
    const QByteArray wav = test::readAll(l.files[1]);
    auto result =
        cli({QStringLiteral("replaygain"), QStringLiteral("--"), text, l.files[1], locked, l.files[0]});
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(QByteArray(text.toUtf8() + ": ")))
        << result.standardError.toStdString();
    EXPECT_EQ(test::readAll(l.files[1]), wav);
    // The owner's read-only file is still written for root.
    const QByteArray totals = ::geteuid() == 0 ? "2 written, 0 skipped (already tagged), 2 failed"
                                               : "1 written, 0 skipped (already tagged), 3 failed";
    EXPECT_TRUE(result.standardOutput.contains(totals)) << result.standardOutput.toStdString();
    result = cli({QStringLiteral("replaygain"), l.files[1]});
    EXPECT_EQ(result.exitCode, 3) << result.standardError.toStdString();
    if (::geteuid() != 0) {
        result = cli({QStringLiteral("replaygain"), locked});
        EXPECT_EQ(result.exitCode, 2) << result.standardError.toStdString();
    }

    for (const QStringList& arguments :
         {QStringList{QStringLiteral("replaygain")},
          QStringList{QStringLiteral("replaygain"), QStringLiteral("--loud"), text},
          QStringList{QStringLiteral("replaygain"), QStringLiteral("--album=year"), text}}) {
        result = cli(arguments);
        EXPECT_EQ(result.exitCode, 64) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.standardError.contains("usage: auralens-cli replaygain"));
    }
}

} // namespace auralens
