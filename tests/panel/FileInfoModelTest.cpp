// The model's core: loading and unloading with late results dropped, remembered positions, the start
// position, the loudness job and its cache, and the normalisation gain.
#include "ModelFixture.h"

#include "support/Localizer.h"

#include <cmath>
#include <limits>

namespace auralens {
namespace {

using namespace std::chrono_literals;
using test::ModelFixture;
using test::spinFor;
using test::waitUntil;

class FileInfoModelTest : public ModelFixture {};

TEST_F(FileInfoModelTest, LoadPublishesTheFileAndItsProbeResult) {
    const QString file = test::taggedMP3();
    loadAndWait(file);
    EXPECT_EQ(model->url(), file);
    EXPECT_TRUE(model->isAudio());
    EXPECT_EQ(model->fileSize(), QFileInfo(file).size());
    ASSERT_TRUE(model->info());
    EXPECT_EQ(model->info()->tag(QStringLiteral("title")), QStringLiteral("Old Title"));
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->canEditTags());
    // The genre of every probed file is remembered for the suggestions.
    EXPECT_TRUE(genres.history().contains(QStringLiteral("Jazz")));
}

TEST_F(FileInfoModelTest, AFileFFmpegCannotReadShowsTheErrorText) {
    const QString file = test::copyAs(test::wavFile(1), QStringLiteral("broken.mp3"));
    test::writeAll(file, QByteArray(4096, 'x'));
    loadAndWait(file);
    EXPECT_FALSE(model->info());
    EXPECT_EQ(model->error(), QStringLiteral("Not an audio file FFmpeg can read"));
}

TEST_F(FileInfoModelTest, AFileThatTakesTooLongToReadSaysSo) {
    // The probe stops after a few seconds; what is known of the file (its name and size) stays.
    const QString file = test::copyAs(test::slowHeaderMP3(), QStringLiteral("slow.mp3"));
    const int before = probesApplied;
    model->setProbeTimeLimit(300ms);
    model->load(file);
    ASSERT_TRUE(waitUntil([&] { return probesApplied > before; }, 60s));
    EXPECT_FALSE(model->info());
    EXPECT_EQ(model->error(), QStringLiteral("Reading this file took too long"));
    EXPECT_EQ(model->url(), file);
    EXPECT_EQ(model->fileSize(), QFileInfo(file).size());
}

// A tag of a hundred thousand frames is read whole; the panel lists the first of them and says how
// many more there are.
TEST_F(FileInfoModelTest, AHundredThousandFrameTagIsReadWholeAndListedCapped) {
    const QString file =
        test::copyAs(test::hugeTagFile(QStringLiteral("txxx"), 100000), QStringLiteral("huge.mp3"));
    loadAndWait(file);
    ASSERT_TRUE(model->info());
    EXPECT_FALSE(model->error());
    // The 100,000 frames, then the encoder name from the MP3's own header.
    ASSERT_EQ(model->info()->rawTags.size(), 100001);
    const auto shown = FileInfoModel::shownRawTags(*model->info());
    ASSERT_EQ(shown.tags.size(), FileInfoModel::shownRawTagLimit);
    EXPECT_EQ(shown.tags.last().key, QStringLiteral("key%1").arg(FileInfoModel::shownRawTagLimit - 1));
    EXPECT_EQ(shown.more, 100001 - FileInfoModel::shownRawTagLimit);
    EXPECT_EQ(FileInfoModel::moreRawTagsText(shown.more, Localizer::english()),
              QStringLiteral("… and 99,501 more"));
    // A short list is listed whole.
    AudioInfo few;
    few.rawTags = {{QStringLiteral("title"), QStringLiteral("T")}};
    EXPECT_EQ(FileInfoModel::shownRawTags(few).tags.size(), 1);
    EXPECT_EQ(FileInfoModel::shownRawTags(few).more, 0);
}

TEST_F(FileInfoModelTest, OnlyTheNewestOfTwoQuickLoadsIsShown) {
    const QString first = test::taggedMP3();
    const QString second = test::wavFile(2);
    model->load(first);
    model->load(second);
    ASSERT_TRUE(waitUntil([&] { return probesApplied > 0; }));
    // Both probes have long finished by now; whichever came last, only the second was applied.
    spinFor(500ms);
    EXPECT_EQ(probesApplied, 1);
    ASSERT_TRUE(model->info());
    EXPECT_FALSE(model->info()->tag(QStringLiteral("title")));
    EXPECT_EQ(model->url(), second);
}

TEST_F(FileInfoModelTest, HidingWhileAProbeIsInFlightDropsItsResult) {
    model->load(test::taggedMP3());
    model->unload();
    spinFor(500ms);
    EXPECT_EQ(probesApplied, 0);
    EXPECT_FALSE(model->info());
    EXPECT_FALSE(model->url());
    EXPECT_FALSE(model->canEditTags());
}

TEST_F(FileInfoModelTest, LoadResetsTheSectionFlags) {
    loadAndWait(test::taggedMP3());
    model->setLyricsExpanded(true);
    model->setShowAllTags(true);
    loadAndWait(test::wavFile(2));
    EXPECT_FALSE(model->lyricsExpanded());
    EXPECT_FALSE(model->showAllTags());
}

// Leaving a file remembers its position; coming back resumes there unless fewer than five seconds
// were left to play.
TEST_F(FileInfoModelTest, ComingBackResumesWhereTheFileWasLeft) {
    struct Case {
        double leftAt;
        double expected;
    };
    const QString a = test::wavFile(20);
    const QString b = test::wavFile(2);
    for (const Case& c : {Case{12.0, 12.0}, Case{14.5, 14.5}, Case{15.0, 0.0}, Case{19.0, 0.0}}) {
        SCOPED_TRACE(c.leftAt);
        model->unload();
        model->load(a);
        model->player().seek(c.leftAt);
        model->load(b);
        EXPECT_EQ(model->positions().value(a), c.leftAt);
        model->load(a);
        EXPECT_DOUBLE_EQ(model->player().currentTime(), c.expected);
    }
}

TEST_F(FileInfoModelTest, HidingForgetsPositions) {
    const QString a = test::wavFile(20);
    model->load(a);
    model->player().seek(8);
    model->load(test::wavFile(2));
    model->unload();
    EXPECT_TRUE(model->positions().isEmpty());
    model->load(a);
    EXPECT_EQ(model->player().currentTime(), 0.0);
}

TEST_F(FileInfoModelTest, OneThirdStartsOnlyFilesOfAMinuteOrMore) {
    settings.setStartPosition(StartPosition::oneThird);
    struct Case {
        double seconds;
        double start;
    };
    for (const Case& c : {Case{59, 0}, Case{60, 20}}) {
        SCOPED_TRACE(c.seconds);
        model->load(test::wavFile(c.seconds));
        ASSERT_DOUBLE_EQ(model->player().duration(), c.seconds);
        EXPECT_DOUBLE_EQ(model->player().currentTime(), c.start);
    }
}

TEST_F(FileInfoModelTest, AutoplayStartsTheLoadedFile) {
    for (const bool autoplay : {false, true}) {
        settings.setAutoplay(autoplay);
        model->load(test::wavFile(2));
        EXPECT_EQ(model->player().isPlaying(), autoplay);
    }
}

TEST_F(FileInfoModelTest, TheExtensionDecidesWhatIsAudio) {
    const QString upper = test::copyAs(test::plainMP3(), QStringLiteral("LOUD.MP3"));
    loadAndWait(upper);
    EXPECT_TRUE(model->isAudio());
    EXPECT_TRUE(model->info());

    // The same audio under a name without a configured extension is not even probed.
    const QString text = test::copyAs(test::plainMP3(), QStringLiteral("notes.txt"));
    loadAndWait(text);
    EXPECT_FALSE(model->isAudio());
    EXPECT_FALSE(model->info());
    EXPECT_FALSE(model->error());
}

TEST_F(FileInfoModelTest, AFileThatIsNotAudioStopsPlaybackAndKeepsTheLoudness) {
    settings.setAutoplay(true);
    loadAndWait(test::wavFile(2));
    waitForLoudness();
    const std::optional<Loudness> measured = model->loudness();
    ASSERT_TRUE(measured);
    ASSERT_TRUE(model->player().isPlaying());

    const QString text = test::copyAs(test::wavFile(2), QStringLiteral("readme.txt"));
    loadAndWait(text);
    EXPECT_FALSE(model->player().isPlaying());
    EXPECT_FALSE(model->measuringLoudness());
    EXPECT_EQ(model->loudness(), measured);
    EXPECT_EQ(model->url(), text);
}

TEST_F(FileInfoModelTest, LoudnessIsMeasuredOnceWhileThePanelStaysOpen) {
    const QString a = test::wavFile(20);
    model->load(a);
    EXPECT_TRUE(model->measuringLoudness());
    EXPECT_FALSE(model->loudness());
    waitForLoudness();
    ASSERT_TRUE(model->loudness());
    const Loudness first = *model->loudness();
    EXPECT_TRUE(std::isfinite(first.integratedLUFS));
    EXPECT_EQ(model->loudnessCache().value(a), first);

    model->load(test::wavFile(2));
    model->load(a);
    // From the cache, at once: no new job runs.
    EXPECT_FALSE(model->measuringLoudness());
    EXPECT_EQ(model->loudness(), first);

    model->unload();
    EXPECT_TRUE(model->loudnessCache().isEmpty());
}

TEST_F(FileInfoModelTest, AMeasurementThatWasOvertakenIsDropped) {
    const QString slow = test::wavFile(60);
    const QString quick = test::wavFile(2);
    model->load(slow);
    model->load(quick);
    waitForLoudness();
    // Let anything the first job might still deliver arrive.
    spinFor(300ms);
    FileInfoModel* m = model.get();
    EXPECT_FALSE(m->loudnessCache().contains(slow));
    EXPECT_TRUE(m->loudnessCache().contains(quick));
    EXPECT_EQ(m->loudness(), m->loudnessCache().value(quick));
}

TEST_F(FileInfoModelTest, NormalizationGain) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        bool normalize;
        std::optional<Loudness> loudness;
        std::optional<float> gain;
    };
    const Case cases[] = {
        {true, Loudness{-20, 0.5}, float(-20 * std::log10(0.5) - 1)}, // the peak ceiling wins over +6
        {true, Loudness{-5, 1.0}, -9.0f},
        {true, Loudness{-5, 0.3}, -9.0f},
        {true, Loudness{-50, 0.001}, 12.0f}, // 36 dB, limited by the peak to 59, clamped
        {true, Loudness{-60, 0.0}, 12.0f},   // no peak measured: only the clamp
        {true, Loudness{10, 0.1}, -24.0f},
        {true, Loudness{-inf, 0.0}, 0.0f}, // silence
        {true, std::nullopt, std::nullopt},
        {false, Loudness{-20, 0.5}, 0.0f},
        {false, std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loudness ? c.loudness->integratedLUFS : 1.0);
        const auto gain = FileInfoModel::normalizationGain(c.normalize, c.loudness);
        ASSERT_EQ(gain.has_value(), c.gain.has_value());
        if (gain) {
            EXPECT_NEAR(*gain, *c.gain, 1e-4);
        }
    }
    EXPECT_NEAR(*FileInfoModel::normalizationGain(true, Loudness{-20, 0.5}), 5.0206, 1e-3);
}

// The headroom is kept for the true peak: a file whose samples stay at -3 dBFS but whose waveform
// reaches -0.5 dBTP between them gets no more than -0.5 dB (its samples would allow +2 dB), and the
// panel's Loudness row says why.
TEST_F(FileInfoModelTest, TheTruePeakLimitsTheGainAndThePanelSaysSo) {
    Loudness loudness{-15, std::pow(10.0, -3.0 / 20)}; // wants +1 dB
    loudness.truePeak = std::pow(10.0, -0.5 / 20);
    EXPECT_NEAR(*FileInfoModel::normalizationGain(true, loudness), -0.5f, 1e-4);
    EXPECT_TRUE(FileInfoModel::gainLimitedByPeak(true, loudness));
    EXPECT_FALSE(FileInfoModel::gainLimitedByPeak(false, loudness));
    loudness.integratedLUFS = -13.8; // wants -0.2 dB, the ceiling allows -0.5: limited
    EXPECT_TRUE(FileInfoModel::gainLimitedByPeak(true, loudness));
    loudness.integratedLUFS = -10; // wants -4 dB: the ceiling does not matter
    EXPECT_FALSE(FileInfoModel::gainLimitedByPeak(true, loudness));
    EXPECT_NEAR(*FileInfoModel::normalizationGain(true, loudness), -4.0f, 1e-4);

    // End to end: a quiet tone with clicks near full scale, so the gain it wants is cut short.
    settings.setNormalizeLoudness(true);
    // The measurement may finish before the probe's answer is applied: wait for both.
    loadAndWait(test::ffmpegGenerated(
        QStringLiteral("model-clicks.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc='0.05*sin(2*PI*440*t)+0.9*eq(mod(n,8000),0)':s=8000:d=3")}));
    waitForLoudness();
    ASSERT_TRUE(model->info());
    ASSERT_TRUE(model->loudness());
    EXPECT_TRUE(FileInfoModel::gainLimitedByPeak(true, model->loudness()));
    QString row;
    for (const auto& r : model->audioRows(*model->info(), Localizer::english(), false))
        if (r.label == u"Loudness") row = r.value;
    EXPECT_TRUE(row.contains(u" · playback gain limited to ")) << row.toStdString();
    EXPECT_TRUE(row.contains(u" dBTP")) << row.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return model->player().gainUnit().globalGain() ==
               *FileInfoModel::normalizationGain(true, model->loudness());
    }));
    settings.setNormalizeLoudness(false);
    ASSERT_TRUE(waitUntil([&] { return model->player().gainUnit().globalGain() == 0.0f; }));
    for (const auto& r : model->audioRows(*model->info(), Localizer::english(), false))
        if (r.label == u"Loudness") {
            EXPECT_FALSE(r.value.contains(u"limited")) << r.value.toStdString();
        }
}

// Flipping the setting while playing moves the gain over a ramp, not in one jump.
TEST_F(FileInfoModelTest, TheGainFollowsTheSettingSmoothly) {
    settings.setNormalizeLoudness(true);
    model->load(test::wavFile(20));
    waitForLoudness();
    const float measured = *FileInfoModel::normalizationGain(true, model->loudness());
    ASSERT_GT(std::fabs(measured), 1.0f);
    ASSERT_TRUE(waitUntil([&] { return model->player().gainUnit().globalGain() == measured; }));
    model->player().play();

    const auto rampsTo = [&](float target) {
        const float from = model->player().gainUnit().globalGain();
        bool between = false;
        const bool reached = waitUntil([&] {
            const float g = model->player().gainUnit().globalGain();
            if (g != from && g != target) between = true;
            return g == target;
        });
        return reached && between;
    };
    settings.setNormalizeLoudness(false);
    EXPECT_TRUE(rampsTo(0.0f));
    settings.setNormalizeLoudness(true);
    EXPECT_TRUE(rampsTo(measured));
}

TEST_F(FileInfoModelTest, WithoutAMeasurementTheGainStaysWhereItWas) {
    settings.setNormalizeLoudness(true);
    model->load(test::wavFile(20));
    waitForLoudness();
    const float measured = model->player().gainUnit().globalGain();
    ASSERT_NE(measured, 0.0f);
    // A new file: until its loudness is in, the player keeps the previous gain.
    model->load(test::wavFile(60));
    EXPECT_TRUE(model->measuringLoudness());
    EXPECT_EQ(model->player().gainUnit().globalGain(), measured);
}

TEST_F(FileInfoModelTest, BrowsePositionAnnouncesOnlyChanges) {
    int announcements = 0;
    QObject listening;
    QObject::connect(model.get(), &FileInfoModel::browseIndexChanged, &listening, [&] { ++announcements; });
    QObject::connect(model.get(), &FileInfoModel::browseCountChanged, &listening, [&] { ++announcements; });
    model->setBrowsePosition(0, 1);
    EXPECT_EQ(announcements, 0);
    model->setBrowsePosition(1, 3);
    EXPECT_EQ(announcements, 2);
    model->setBrowsePosition(2, 3);
    EXPECT_EQ(announcements, 3);
    EXPECT_EQ(model->browseIndex(), 2);
    EXPECT_EQ(model->browseCount(), 3);
}

TEST_F(FileInfoModelTest, TheReportFollowsTheModel) {
    EXPECT_FALSE(model->report());
    const QString file = test::taggedMP3();
    loadAndWait(file);
    waitForLoudness();
    const std::optional<QString> report = model->report();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->startsWith(QStringLiteral("Someone - Old Title\n")));
    EXPECT_TRUE(report->contains(QStringLiteral("File: model-tagged.mp3\n")));
    EXPECT_TRUE(report->contains(QStringLiteral("Loudness: ")));

    const auto rows = model->audioRows(*model->info(), Localizer::english(), false);
    const auto loudness = std::find_if(rows.begin(), rows.end(),
                                       [](const InfoReport::Row& row) { return row.label == u"Loudness"; });
    ASSERT_NE(loudness, rows.end());
    EXPECT_EQ(loudness->value, model->loudness()->summary(Localizer::english()));

    loadAndWait(test::copyAs(file, QStringLiteral("notes.txt")));
    EXPECT_FALSE(model->report());
}

TEST_F(FileInfoModelTest, CallbacksDoNothingUntilInstalled) {
    FileInfoModel fresh(settings, genres,
                        std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = 0}));
    fresh.requestClose();
    fresh.requestStep(1);
    fresh.suspendHotKeys(true);
    fresh.requestKeyboard(true);
    fresh.requestChooseCover(QStringLiteral("x"));
    fresh.requestLargeCover(CoverArt{}, QStringLiteral("x"));
    fresh.didRename(QStringLiteral("/a"), QStringLiteral("/b"));
    fresh.requestDropCover(QStringLiteral("x"))(std::nullopt);
    SUCCEED();
}

} // namespace
} // namespace auralens
