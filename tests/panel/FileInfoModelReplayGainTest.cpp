// The panel's ReplayGain: the measured gain beside the stored one in the ReplayGain row, "Write
// ReplayGain" for the shown files (each in one verified write that changes nothing else, read back by
// an outside reader), its progress and result, one alert for the files that failed, and the undo that
// puts back exactly what each file held.
#include "ModelFixture.h"

#include "common/TagCorpus.h"
#include "inspection/LoudnessMeter.h"
#include "support/Localizer.h"
#include "tagging/TagWriter.h"

#include <QJsonArray>

#include <cmath>

namespace auralens {
namespace {

using test::ModelFixture;
using test::waitUntil;

class FileInfoModelReplayGainTest : public ModelFixture {
protected:
    // Copies of corpus files in a folder of their own.
    QStringList library(const QString& name, const QStringList& corpusNames) {
        const QString folder = test::scratchFolder(name);
        QStringList files;
        for (const QString& corpusName : corpusNames) {
            const QString target = QDir(folder).filePath(corpusName);
            EXPECT_TRUE(QFile::copy(test::corpusFile(corpusName), target)) << corpusName.toStdString();
            QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
            files.append(target);
        }
        return files;
    }

    // Shows the first of `files` with all of them as the selection, probed and measured.
    void show(const QStringList& files) {
        model->setShownFiles(files);
        loadAndWait(files.front());
        waitForLoudness();
        ASSERT_TRUE(waitUntil([&] { return model->canWriteReplayGain(); }));
    }

    void waitForReplayGain() {
        ASSERT_TRUE(
            waitUntil([&] { return model->replayGainWrite() && model->replayGainWrite()->finished(); },
                      std::chrono::seconds(60)));
        waitForWrites();
    }

    QString replayGainRow() {
        const QString label = Localizer::english().text("ReplayGain");
        for (const auto& row : model->audioRows(*model->info(), Localizer::english(), false))
            if (row.label == label) return row.value;
        return {};
    }

    static QJsonObject fieldsOf(const QJsonObject& dump, const QString& file) {
        return dump.value(file).toObject().value(u"fields").toObject();
    }

    static QJsonObject withoutGains(QJsonObject fields) {
        for (const QString& key : fields.keys())
            if (key.contains(u"replaygain_") || key.contains(u"r128_")) fields.remove(key);
        return fields;
    }
};

TEST_F(FileInfoModelReplayGainTest, WritesEveryShownFileAndTheUndoPutsBackWhatWasThere) {
    const QStringList files =
        library(QStringLiteral("panel-replaygain"),
                {QStringLiteral("mutagen-v24.mp3"), QStringLiteral("metaflac.flac"),
                 QStringLiteral("vorbiscomment.ogg"), QStringLiteral("opusenc.opus"),
                 QStringLiteral("aac.m4a"), QStringLiteral("attributes.wma"), QStringLiteral("ape.wv")});
    // A stale gain and peak, which the write replaces and the undo must bring back as they were.
    const char* keys[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"};
    const char* values[] = {"+9.99 dB", "0.123456"};
    ASSERT_EQ(TagWriterSetMany(QFile::encodeName(files[1]).constData(), keys, values, 2, nullptr),
              TagWriteOK);
    const QJsonObject before = test::outsideDump(files);

    show(files);
    EXPECT_EQ(model->writeReplayGainTitle(Localizer::english()),
              QStringLiteral("Write ReplayGain to 7 Files"));
    model->writeReplayGain();
    ASSERT_TRUE(model->replayGainWrite());
    EXPECT_EQ(model->replayGainWrite()->total, 7);
    EXPECT_FALSE(model->canWriteReplayGain()); // one write at a time
    waitForReplayGain();
    EXPECT_TRUE(model->replayGainWrite()->failures.isEmpty())
        << model->replayGainWrite()->failures.join(u'\n').toStdString();
    EXPECT_EQ(model->replayGainWriteStatus(Localizer::english()),
              QStringLiteral("ReplayGain written to 7 of 7 files"));
    EXPECT_TRUE(alerts.alerts.isEmpty());

    const QJsonObject written = test::outsideDump(files);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // Nothing but the gains changed, not even the audio or the pictures.
        EXPECT_EQ(withoutGains(fieldsOf(written, file)), withoutGains(fieldsOf(before, file)));
        EXPECT_EQ(written.value(file).toObject().value(u"audio"),
                  before.value(file).toObject().value(u"audio"));
        EXPECT_EQ(written.value(file).toObject().value(u"pictures"),
                  before.value(file).toObject().value(u"pictures"));
        const auto measured = LoudnessMeter::measure(file, [] { return false; });
        ASSERT_TRUE(measured);
        const double gain = -18.0 - measured->integratedLUFS;
        const QJsonObject fields = fieldsOf(written, file);
        if (file.endsWith(u".opus")) {
            EXPECT_EQ(fields.value(u"vorbis:r128_track_gain").toArray().at(0).toString().toInt(),
                      std::lround((gain - 5) * 256));
            continue;
        }
        bool found = false;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (!it.key().endsWith(u"replaygain_track_gain")) continue;
            found = true;
            EXPECT_EQ(it.value().toArray().at(0).toString(), QString::asprintf("%+.2f dB", gain))
                << it.key().toStdString();
        }
        EXPECT_TRUE(found) << QJsonDocument(fields).toJson().toStdString();
    }

    // The shown file was read again: its row now holds the written gain, which agrees with the
    // measurement.
    ASSERT_TRUE(waitUntil([&] { return replayGainRow().startsWith(u"track "); }));
    EXPECT_FALSE(replayGainRow().contains(u"off by")) << replayGainRow().toStdString();

    ASSERT_TRUE(model->canUndoReplayGain());
    model->undoReplayGain();
    waitForReplayGain();
    EXPECT_EQ(model->replayGainWriteStatus(Localizer::english()),
              QStringLiteral("ReplayGain put back in 7 of 7 files"))
        << model->replayGainWrite()->failures.join(u'\n').toStdString();
    EXPECT_FALSE(model->canUndoReplayGain());
    const QJsonObject undone = test::outsideDump(files);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(fieldsOf(undone, file), fieldsOf(before, file))
            << QJsonDocument(fieldsOf(undone, file)).toJson().toStdString()
            << QJsonDocument(fieldsOf(before, file)).toJson().toStdString();
        EXPECT_EQ(undone.value(file).toObject().value(u"audio"),
                  before.value(file).toObject().value(u"audio"));
    }
    // Nothing left beside the files.
    EXPECT_EQ(QDir(QFileInfo(files.front()).path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              files.size());
}

TEST_F(FileInfoModelReplayGainTest, TheRowSetsTheMeasuredGainBesideTheStoredOne) {
    const QStringList files = library(QStringLiteral("panel-replaygain-row"),
                                      {QStringLiteral("metaflac.flac"), QStringLiteral("opusenc.opus")});
    show({files[0]});
    const auto measured = ReplayGain::measured(*model->loudness());
    ASSERT_TRUE(measured);
    const QString expected = u"measured " + ReplayGain::gainText(measured->trackGain) + u", peak " +
                             ReplayGain::peakText(measured->trackPeak);
    // Without stored tags the row says so and gives the measured values; the report leaves them out.
    EXPECT_EQ(replayGainRow(), u"none stored · " + expected);
    for (const auto& row : model->audioRows(*model->info(), Localizer::english(), true))
        EXPECT_NE(row.label, QStringLiteral("ReplayGain"));

    // A stored gain within a decibel passes without a note; one further off gets it.
    struct Case {
        double offset;
        bool noted;
    };
    for (const Case c : {Case{0.9, false}, Case{-1.6, true}}) {
        const QByteArray stored = ReplayGain::gainText(measured->trackGain + c.offset).toUtf8();
        ASSERT_EQ(TagWriterSet(QFile::encodeName(files[0]).constData(), "REPLAYGAIN_TRACK_GAIN",
                               stored.constData(), nullptr),
                  TagWriteOK);
        loadAndWait(files[1]);
        loadAndWait(files[0]);
        waitForLoudness();
        QString wanted = u"track " + QString::fromUtf8(stored) + u" · " + expected;
        if (c.noted) wanted += QStringLiteral(" · stored gain off by 1.6 dB");
        EXPECT_EQ(replayGainRow(), wanted);
    }

    // Opus: the R128 gain, relative to -23 LUFS, as the stored one is shown.
    loadAndWait(files[1]);
    waitForLoudness();
    const auto opus = ReplayGain::measured(*model->loudness());
    ASSERT_TRUE(opus);
    EXPECT_EQ(replayGainRow(),
              QStringLiteral("none stored · measured %1 dB (R128)")
                  .arg(QString::asprintf("%+.2f", ReplayGain::q78(opus->trackGain - 5) / 256.0)));
}

TEST_F(FileInfoModelReplayGainTest, FilesThatCannotBeMeasuredAreNamedInOneAlertAndTheOthersWritten) {
    const QString folder = test::scratchFolder(QStringLiteral("panel-replaygain-failures"));
    const QString good = QDir(folder).filePath(QStringLiteral("good.flac"));
    ASSERT_TRUE(QFile::copy(test::corpusFile(QStringLiteral("metaflac.flac")), good));
    QFile(good).setPermissions(QFile(good).permissions() | QFileDevice::WriteOwner);
    const QString silent = test::copyAs(
        test::ffmpegGenerated(QStringLiteral("panel-silence.flac"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("anullsrc=r=44100:cl=stereo"), QStringLiteral("-t"),
                               QStringLiteral("2")}),
        QStringLiteral("silent.flac"));
    const QString broken = QDir(folder).filePath(QStringLiteral("broken.mp3"));
    test::writeAll(broken, QByteArray(4096, 'x'));
    const QJsonObject before = test::outsideDump({good});

    show({good, silent, broken});
    model->writeReplayGain();
    waitForReplayGain();
    const auto& state = *model->replayGainWrite();
    EXPECT_EQ(state.total, 3);
    ASSERT_EQ(state.failures.size(), 2) << state.failures.join(u'\n').toStdString();
    EXPECT_EQ(model->replayGainWriteStatus(Localizer::english()),
              QStringLiteral("ReplayGain written to 1 of 3 files"));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Couldn't write ReplayGain to 2 of 3 files"));
    EXPECT_TRUE(alerts.alerts[0].informativeText.contains(u"\"silent.flac\" is silent"))
        << alerts.alerts[0].informativeText.toStdString();
    EXPECT_TRUE(alerts.alerts[0].informativeText.contains(u"\"broken.mp3\" could not be decoded"))
        << alerts.alerts[0].informativeText.toStdString();
    // The good file has its gain, the others are as they were.
    EXPECT_NE(fieldsOf(test::outsideDump({good}), good), fieldsOf(before, good));
    EXPECT_EQ(test::readAll(broken), QByteArray(4096, 'x'));

    // The undo is for the file that was written, and only while its selection is shown.
    ASSERT_TRUE(model->canUndoReplayGain());
    model->setShownFiles({silent});
    EXPECT_FALSE(model->canUndoReplayGain());
    EXPECT_FALSE(model->replayGainWrite());
}

} // namespace
} // namespace auralens
