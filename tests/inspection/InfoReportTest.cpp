/*
 * Checks the label and value rows that InfoReport::audioRows builds from an AudioInfo, and the
 * plain text that InfoReport::report makes of them. Most tests start from mp3Info(), change the
 * fields their case depends on and compare the result with rows made by row(). Whole lists are
 * compared where possible, so order and missing rows count as much as wording. The third argument
 * of audioRows selects the report (true) or the panel (false), which differ in how they treat a
 * missing loudness.
 */
#include "inspection/InfoReport.h"
#include "common/QtPrinters.h"
#include "inspection/Format.h"
#include "support/Localizer.h"

#include <QBuffer>
#include <QImage>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace auralens;
using Rows = QList<InfoReport::Row>;

namespace {

// Labels are decoded as UTF-8, which "Kanäle" and "Größe" in the German test depend on.
InfoReport::Row row(const char* label, const QString& value) {
    return {QString::fromUtf8(label), value};
}

// A LAME-encoded stereo MP3 as the probe would describe it.
AudioInfo mp3Info() {
    // Returned by value, so a test can alter its copy freely. Lossless flag, bit depth, tags and
    // cover keep their defaults, which is why the rows say "lossy" and have no bit depth,
    // ReplayGain or cover art. Several tests spell out texts derived from these values, so
    // changing one means changing their expectations too.
    AudioInfo info;
    info.container = QStringLiteral("MP2/3 (MPEG audio layer 2/3)");
    info.codec = QStringLiteral("MP3 (MPEG audio layer 3)");
    // Rounds up to the 192 kbps that the tests expect.
    info.bitRate = 191800;
    info.sampleRate = 44100;
    info.sampleFormat = QStringLiteral("fltp");
    info.channels = 2;
    info.channelLayout = QStringLiteral("stereo");
    // The fraction is cut off: 3 × 60 + 7.4 shows as 3:07.
    info.duration = 187.4;
    MP3Encoding mp3;
    mp3.mode = MP3Encoding::Mode::vbr;
    mp3.encoder = QStringLiteral("LAME 3.100");
    mp3.preset = MP3Encoding::Preset::name(QStringLiteral("V2"));
    mp3.lowpassHz = 18600;
    // Together with the VBR mode this brings the "average" suffix on the bitrate.
    mp3.hasHeader = true;
    info.mp3 = mp3;
    return info;
}

// Encodes a real picture in memory, because the cover art row states the dimensions and format
// found in the bytes.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so they are set before encoding.
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes into bytes through a pointer, so bytes is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const Localizer& english() {
    return Localizer::english();
}

} // namespace

TEST(InfoReport, RowsOfALameVbrFile) {
    // There is no Loudness row because a report leaves it out when no measurement is passed. The
    // Encoding value joins mode, encoder, preset and lowpass with " · ", and 18600 Hz becomes 18.6
    // kHz.
    const Rows expected{
        row("Codec", QStringLiteral("MP3 (MPEG audio layer 3) · lossy")),
        row("Encoding", QStringLiteral("VBR · LAME 3.100 · V2 · lowpass 18.6 kHz")),
        row("Bitrate", QStringLiteral("192 kbps average")),
        row("Sample rate", QStringLiteral("44.1 kHz")),
        row("Channels", QStringLiteral("2 (stereo)")),
        row("Duration", QStringLiteral("3:07")),
        row("Container", QStringLiteral("MP2/3 (MPEG audio layer 2/3)")),
        row("Size", QStringLiteral("4.5 MB")),
    };
    EXPECT_EQ(InfoReport::audioRows(mp3Info(), english(), true, std::nullopt, false, 4500000), expected);
}

TEST(InfoReport, AverageSuffixOnlyForHeaderedNonCbrMp3) {
    struct Case {
        const char* name;
        std::optional<MP3Encoding::Mode> mode; // none: not an MP3
        bool hasHeader;
        const char* bitrate;
    };
    // The bit rate is the same 191800 throughout, so only mode and header can change the text.
    // "average" needs both a header and a mode other than CBR.
    const Case cases[] = {
        {"VBR with Xing", MP3Encoding::Mode::vbr, true, "192 kbps average"},
        {"ABR", MP3Encoding::Mode::abr, true, "192 kbps average"},
        {"CBR with Info", MP3Encoding::Mode::cbr, true, "192 kbps"},
        {"no header", MP3Encoding::Mode::cbr, false, "192 kbps"},
        {"not an MP3", std::nullopt, false, "192 kbps"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one case's mode, or its removed MP3 part, out of the
        // next.
        AudioInfo info = mp3Info();
        if (c.mode) {
            info.mp3->mode = *c.mode;
            info.mp3->hasHeader = c.hasHeader;
        } else {
            info.mp3.reset();
        }
        const auto rows = InfoReport::audioRows(info, english(), true, std::nullopt, false, 0);
        // Looked up by label, so rows added before or after it don't disturb this test.
        const auto bitrate =
            std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.label == u"Bitrate"; });
        // Ends the test here if the row is missing, since the next line would dereference the end
        // iterator.
        ASSERT_NE(bitrate, rows.end()) << c.name;
        EXPECT_EQ(bitrate->value, QString::fromUtf8(c.bitrate)) << c.name;
    }
}

TEST(InfoReport, LoudnessRowFollowsTheMeasurementState) {
    struct Case {
        const char* name;
        bool report;
        std::optional<Loudness> loudness;
        bool measuring;
        std::optional<QString> value; // none: no row
    };
    const Loudness measured{-14.24, 0.5};
    // Without a measurement the panel still shows the row, as "measuring…" or "unknown", while the
    // report drops it. Measured cases take their expected text from summary() itself, so they
    // check that the row carries that text, not how it is worded.
    const Case cases[] = {
        {"panel, measured", false, measured, false, measured.summary(english())},
        {"report, measured", true, measured, false, measured.summary(english())},
        {"panel, measuring", false, std::nullopt, true, QStringLiteral("measuring…")},
        {"panel, failed", false, std::nullopt, false, QStringLiteral("unknown")},
        {"report, measuring", true, std::nullopt, true, std::nullopt},
        {"report, failed", true, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rows = InfoReport::audioRows(mp3Info(), english(), c.report, c.loudness, c.measuring, 0);
        const auto found =
            std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.label == u"Loudness"; });
        // Works in both directions: a missing row fails and so does an unexpected one. It also
        // guards the dereference below.
        ASSERT_EQ(found != rows.end(), c.value.has_value()) << c.name;
        if (c.value) {
            EXPECT_EQ(found->value, *c.value) << c.name;
            // Between Duration and the container, as the panel lists them.
            EXPECT_EQ((found - 1)->label, QStringLiteral("Duration")) << c.name;
        }
    }
}

TEST(InfoReport, RowsOfALosslessFileWithCoverAndReplayGain) {
    // Built from scratch, so fields left unset show which rows disappear: without an MP3 part, bit
    // rate or duration there is no Encoding, Bitrate or Duration row.
    AudioInfo info;
    info.container = QStringLiteral("raw FLAC");
    info.codec = QStringLiteral("FLAC (Free Lossless Audio Codec)");
    info.isLossless = true;
    info.sampleRate = 96000;
    info.bitDepth = 24;
    info.channels = 3;
    info.channelLayout = QStringLiteral("3 channels");
    // ReplayGain is read from the raw tags whatever the case of the key: upper case here, lower
    // case in the German test. The value is shown as it was tagged.
    info.rawTags = {{QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.20 dB")}};
    // A path marks the picture as a file in the folder, of which only the file name is shown;
    // without a path it counts as embedded.
    info.cover = CoverArt{png(600, 500), QStringLiteral("/music/a/Folder.png")};
    const Rows expected{
        row("Codec", QStringLiteral("FLAC (Free Lossless Audio Codec) · lossless")),
        row("Sample rate", QStringLiteral("96 kHz")),
        row("Bit depth", QStringLiteral("24 bit")),
        row("Channels", QStringLiteral("3")),
        row("ReplayGain", QStringLiteral("track -6.20 dB")),
        row("Container", QStringLiteral("raw FLAC")),
        row("Size", QStringLiteral("Zero bytes")),
        row("Cover art", QStringLiteral("600 × 500 PNG · Folder.png in folder")),
    };
    // A size of 0 still gets its row, as "Zero bytes".
    EXPECT_EQ(InfoReport::audioRows(info, english(), true, std::nullopt, false, 0), expected);

    // An embedded picture that is no image shows only its source; a profile joins the codec name.
    info.cover = CoverArt{QByteArray("not an image"), std::nullopt};
    info.codecProfile = QStringLiteral("LC");
    const auto rows = InfoReport::audioRows(info, english(), true, std::nullopt, false, 0);
    EXPECT_EQ(rows.first().value, QStringLiteral("FLAC (Free Lossless Audio Codec), LC · lossless"));
    EXPECT_EQ(rows.last(), row("Cover art", QStringLiteral("embedded")));
}

TEST(InfoReport, ReportText) {
    AudioInfo info = mp3Info();
    // There is no "artist" here, so the heading "Band - Song" takes its first half from
    // ALBUM_ARTIST, which is matched despite its case.
    info.tags = {{QStringLiteral("title"), QStringLiteral("Song")},
                 {QStringLiteral("ALBUM_ARTIST"), QStringLiteral("Band")},
                 {QStringLiteral("lyrics"), QStringLiteral("la la")},
                 {QStringLiteral("custom"), QStringLiteral("x")}};
    // The raw tags carry the same content under other spellings, so the output reveals which of
    // the two lists was printed.
    info.rawTags = {{QStringLiteral("TITLE"), QStringLiteral("Song")},
                    {QStringLiteral("album artist"), QStringLiteral("Band")},
                    {QStringLiteral("LYRICS-eng"), QStringLiteral("la la")},
                    {QStringLiteral("custom"), QStringLiteral("x")}};
    const QString path = QStringLiteral("/music/Band/01 Song.mp3");
    // Measuring is true, yet no Loudness row may appear in a report. The fourth argument is false,
    // so only known tags are listed, under their display labels. The summary line shortens the
    // codec to "MP3" and leaves out "average", which the Bitrate row keeps.
    const auto text = InfoReport::report(path, info, true, false, std::nullopt, true, 4500000);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("Band - Song\n"
                                    "MP3, 44.1 kHz, stereo, 192 kbps, 3:07\n"
                                    "\n"
                                    "File: 01 Song.mp3\n"
                                    "Codec: MP3 (MPEG audio layer 3) · lossy\n"
                                    "Encoding: VBR · LAME 3.100 · V2 · lowpass 18.6 kHz\n"
                                    "Bitrate: 192 kbps average\n"
                                    "Sample rate: 44.1 kHz\n"
                                    "Channels: 2 (stereo)\n"
                                    "Duration: 3:07\n"
                                    "Container: MP2/3 (MPEG audio layer 2/3)\n"
                                    "Size: 4.5 MB\n"
                                    "\n"
                                    "Title: Song\n"
                                    "Album artist: Band\n"));

    // With the fourth argument true the raw tags are printed under their own keys and in their own
    // order. "custom" now appears, but lyrics stay out even with the "-eng" suffix.
    const auto all = InfoReport::report(path, info, true, true, std::nullopt, false, 4500000);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->endsWith(u"\n\nTITLE: Song\nalbum artist: Band\ncustom: x\n")) << all->toStdString();

    // Without artist and title: the file name; an unnamed layout as a channel count; lossless bit depth.
    AudioInfo bare;
    // No sample rate, bit rate or duration is set, so the summary line skips those parts and
    // leaves no empty ones between the commas.
    bare.codec = QStringLiteral("PCM signed 16-bit little-endian");
    bare.bitDepth = 16;
    bare.channels = 3;
    bare.channelLayout = QStringLiteral("3 channels");
    const auto plain =
        InfoReport::report(QStringLiteral("/x/take.wav"), bare, true, false, std::nullopt, false, 2);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(
        plain->startsWith(u"take.wav\nPCM signed 16-bit little-endian, 16 bit, 3 ch\n\nFile: take.wav\n"))
        << plain->toStdString();
    EXPECT_TRUE(plain->endsWith(u"Size: 2 bytes\n")) << plain->toStdString();

    // No report is made without a path, without an AudioInfo or with the third argument false;
    // each is tried with the other two in place.
    EXPECT_FALSE(InfoReport::report(std::nullopt, info, true, false, std::nullopt, false, 0));
    EXPECT_FALSE(InfoReport::report(path, std::nullopt, true, false, std::nullopt, false, 0));
    EXPECT_FALSE(InfoReport::report(path, info, false, false, std::nullopt, false, 0));
}

// The panel's rows in German: every label and value text is found in the shipped translations
// (with the translator comment it is looked up under) and numbers follow the German locale.
TEST(InfoReport, RowsInGerman) {
    auto translations = std::make_shared<QTranslator>();
    // Stops at once if the translation resource can't be loaded; otherwise each translated text
    // below would fail for that one reason.
    ASSERT_TRUE(translations->load(QStringLiteral(":/i18n/auralens_de.qm")));
    // The translator goes only to this Localizer and isn't installed in the application, so other
    // tests in the same process keep their English texts.
    const Localizer german(QLocale(QLocale::German, QLocale::Germany), translations);
    AudioInfo info = mp3Info();
    // The tag text keeps its decimal point in the German row, unlike 18,6 kHz, because it is
    // passed through and not formatted as a number.
    info.rawTags = {{QStringLiteral("replaygain_album_gain"), QStringLiteral("-5.91 dB")}};
    info.cover = CoverArt{png(2, 2), std::nullopt};
    const Rows expected{
        row("Codec", QStringLiteral("MP3 (MPEG audio layer 3) · verlustbehaftet")),
        row("Kodierung", QStringLiteral("VBR · LAME 3.100 · V2 · Tiefpass 18,6 kHz")),
        row("Bitrate", QStringLiteral("192 kbit/s Durchschnitt")),
        row("Abtastrate", QStringLiteral("44,1 kHz")),
        row("Kanäle", QStringLiteral("2 (stereo)")),
        row("Dauer", QStringLiteral("3:07")),
        row("Lautheit", QStringLiteral("wird gemessen …")),
        row("ReplayGain", QStringLiteral("Album -5.91 dB")),
        row("Container", QStringLiteral("MP2/3 (MPEG audio layer 2/3)")),
        row("Größe", QStringLiteral("1,5 MB")),
        row("Cover", QStringLiteral("2 × 2 PNG · eingebettet")),
    };
    // As a panel (false) with a measurement running (true), this also covers the Loudness row,
    // which a report would omit.
    EXPECT_EQ(InfoReport::audioRows(info, german, false, std::nullopt, true, 1500000), expected);
    const auto labels = Format::knownTags(german);
    // Positions count from zero and tie this test to the order of knownTags(): a tag inserted
    // further up shifts both indexes.
    EXPECT_EQ(labels[4].label, QStringLiteral("Datum"));
    EXPECT_EQ(labels[10].label, QStringLiteral("Label"));
    EXPECT_EQ(Format::fileSize(0, german), QStringLiteral("Null Byte"));
    // A default MP3Encoding has no header and reads as CBR, with that absence spelled out.
    EXPECT_EQ(MP3Encoding{}.summary(german), QStringLiteral("CBR (kein VBR-Header)"));
}
