// The spectrogram and lossless check of the panel's file: started after the probe, dropped when the
// panel moves on, cached per file, and the Lossless check row.
#include "ModelFixture.h"

#include "support/Localizer.h"

namespace auralens {
namespace {

using namespace std::chrono_literals;
using test::ModelFixture;
using test::waitUntil;

class SpectrumModelTest : public ModelFixture {
protected:
    void waitForSpectrum() {
        ASSERT_TRUE(waitUntil([&] { return !model->spectrum().analysing(); }, 30s));
    }
    std::optional<QString> losslessRow() {
        for (const auto& row : model->audioRows(*model->info(), Localizer::english(), false))
            if (row.label == u"Lossless check") return row.value;
        return std::nullopt;
    }
};

// A 16-bit FLAC of a lone tone: lossless, so checked; a tone says nothing either way.
QString toneFlac(double seconds) {
    return test::ffmpegGenerated(QStringLiteral("spectrum-model-%1s.flac").arg(seconds),
                                 test::toneInput(seconds, 44100, 2, 1000) +
                                     QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")});
}

TEST_F(SpectrumModelTest, AnalysesTheProbedFileAndShowsTheRow) {
    const QString flac = toneFlac(5);
    int changes = 0;
    QObject::connect(&model->spectrum(), &SpectrumModel::changed, [&] { ++changes; });
    model->load(flac);
    // Nothing runs before the probe has told what the file is.
    EXPECT_FALSE(model->spectrum().analysing());
    EXPECT_FALSE(model->spectrum().spectrogram());
    ASSERT_TRUE(waitUntil([&] { return model->info().has_value(); }));
    if (model->spectrum().analysing()) {
        EXPECT_EQ(losslessRow(), QStringLiteral("checking…"));
    }
    waitForSpectrum();
    ASSERT_TRUE(model->spectrum().spectrogram());
    EXPECT_NEAR(model->spectrum().spectrogram()->duration(), 5.0, 0.2);
    ASSERT_TRUE(model->spectrum().losslessCheck());
    EXPECT_EQ(losslessRow(), QStringLiteral("inconclusive (little high-frequency content)"));
    EXPECT_TRUE(
        model->report()->contains(u"\nLossless check: inconclusive (little high-frequency content)\n"));
    EXPECT_GE(changes, 2);

    // A lossy file gets a spectrogram but no check and no row.
    loadAndWait(test::taggedMP3());
    waitForSpectrum();
    EXPECT_TRUE(model->spectrum().spectrogram());
    EXPECT_FALSE(model->spectrum().losslessCheck());
    EXPECT_FALSE(losslessRow());
    EXPECT_FALSE(model->report()->contains(u"Lossless check"));
}

TEST_F(SpectrumModelTest, MovingOnCancelsAndBrowsingBackUsesTheCache) {
    const QString longer = toneFlac(600);
    const QString other = toneFlac(3);
    loadAndWait(longer);
    ASSERT_TRUE(model->spectrum().analysing());
    // Moving on before the long file is done: its result never shows and is not cached.
    loadAndWait(other);
    waitForSpectrum();
    EXPECT_EQ(model->spectrum().url(), other);
    ASSERT_TRUE(model->spectrum().spectrogram());
    EXPECT_NEAR(model->spectrum().spectrogram()->duration(), 3.0, 0.2);

    loadAndWait(longer);
    EXPECT_TRUE(model->spectrum().analysing()); // was cancelled, so not cached
    waitForSpectrum();
    const auto longGrid = model->spectrum().spectrogram();
    ASSERT_TRUE(longGrid);
    loadAndWait(other);
    // Back to a file seen before: its results at once, nothing decoded again.
    EXPECT_FALSE(model->spectrum().analysing());
    EXPECT_TRUE(model->spectrum().spectrogram());
    loadAndWait(longer);
    EXPECT_FALSE(model->spectrum().analysing());
    EXPECT_EQ(model->spectrum().spectrogram(), longGrid);

    // A file changed by someone else is analysed anew.
    const QString copy = test::copyAs(other, QStringLiteral("changing.flac"));
    loadAndWait(copy);
    waitForSpectrum();
    test::writeAll(copy, test::readAll(toneFlac(4)));
    loadAndWait(copy);
    EXPECT_TRUE(model->spectrum().analysing());
    waitForSpectrum();
    EXPECT_NEAR(model->spectrum().spectrogram()->duration(), 4.0, 0.2);

    model->unload();
    EXPECT_FALSE(model->spectrum().spectrogram());
    EXPECT_FALSE(model->spectrum().analysing());
}

} // namespace
} // namespace auralens
