#include "inspection/MP3Encoding.h"
#include "common/Media.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"
#include "support/Localizer.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace auralens;
using Mode = MP3Encoding::Mode;
using Preset = MP3Encoding::Preset;

namespace {

// A hand-built first frame: header, zeroed side information, then a Xing/Info header with the LAME
// extension where the header layout puts it.
struct Frame {
    int version = 0x18; // MPEG-1; 0x10 MPEG-2, 0x00 MPEG-2.5
    bool mono = false;
    const char* tag = "Info"; // "Xing", "Info", or nullptr for none
    int flags = 0x0F;
    QByteArray encoder = "LAME3.100";
    int method = 1;
    int lowpass = 196;
    int rate = 128;
    int presetCode = 0;
    int extensionBytes = 36; // how much of the LAME extension exists
};

QByteArray header(int version, bool mono) {
    QByteArray bytes(4, '\0');
    bytes[0] = char(0xFF);
    bytes[1] = char(0xE0 | version | 0x02 | 0x01); // Layer III, no CRC
    bytes[2] = char(0x90);                         // bit-rate index 9, 44.1 kHz
    bytes[3] = char(mono ? 0xC4 : 0x44);
    return bytes;
}

QByteArray build(const Frame& f) {
    QByteArray bytes = header(f.version, f.mono);
    const int side = f.version == 0x18 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    bytes.append(side, '\0');
    if (!f.tag) return bytes + QByteArray(400, '\0');
    bytes.append(f.tag);
    bytes.append(QByteArray::fromHex("000000") + char(f.flags));
    if (f.flags & 1) bytes.append(4, '\x01');
    if (f.flags & 2) bytes.append(4, '\x02');
    if (f.flags & 4) bytes.append(100, '\x03');
    if (f.flags & 8) bytes.append(4, '\x04');
    QByteArray extension(36, '\0');
    extension.replace(0, std::min<qsizetype>(9, f.encoder.size()), f.encoder.left(9));
    extension[9] = char(0x30 | f.method);
    extension[10] = char(f.lowpass);
    extension[20] = char(f.rate);
    extension[26] = char(0xF8 | (f.presetCode >> 8)); // the high bits of byte 26 belong to other fields
    extension[27] = char(f.presetCode & 0xFF);
    bytes.append(extension.left(f.extensionBytes));
    return bytes;
}

MP3Encoding expect(Mode mode, std::optional<QString> encoder, std::optional<Preset> preset,
                   std::optional<int> lowpass, bool hasHeader = true) {
    return {mode, std::move(encoder), std::move(preset), lowpass, hasHeader};
}

QString lame() {
    return QStringLiteral("LAME 3.100");
}

} // namespace

TEST(MP3Encoding, HeaderFixtures) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<MP3Encoding> expected;
    };
    const auto frame = [](auto change) {
        Frame f;
        change(f);
        return build(f);
    };
    QByteArray vbri = header(0x18, false) + QByteArray(32, '\0') + "VBRI" + QByteArray(100, '\0');
    const Case cases[] = {
        {"LAME CBR with Info: rate byte", build({}), expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"LAME V2 with Xing",
         frame([](Frame& f) { f.tag = "Xing", f.method = 4, f.presetCode = 480, f.lowpass = 186; }),
         expect(Mode::vbr, lame(), Preset::name(QStringLiteral("V2")), 18600)},
        {"ABR given as its bit rate",
         frame([](Frame& f) { f.tag = "Xing", f.method = 2, f.presetCode = 192, f.rate = 192; }),
         expect(Mode::abr, lame(), Preset::kbps(192), 19600)},
        {"rate byte 255", frame([](Frame& f) { f.rate = 255; }),
         expect(Mode::cbr, lame(), Preset::atLeast255kbps(), 19600)},
        {"rate byte 0", frame([](Frame& f) { f.rate = 0; }), expect(Mode::cbr, lame(), std::nullopt, 19600)},
        {"VBR without a preset code", frame([](Frame& f) { f.tag = "Xing", f.method = 3; }),
         expect(Mode::vbr, lame(), std::nullopt, 19600)},
        {"V0 and V9", frame([](Frame& f) { f.method = 4, f.presetCode = 500; }),
         expect(Mode::vbr, lame(), Preset::name(QStringLiteral("V0")), 19600)},
        {"V9", frame([](Frame& f) { f.method = 5, f.presetCode = 410; }),
         expect(Mode::vbr, lame(), Preset::name(QStringLiteral("V9")), 19600)},
        {"code 415 is no V preset", frame([](Frame& f) { f.method = 5, f.presetCode = 415; }),
         expect(Mode::vbr, lame(), std::nullopt, 19600)},
        {"named preset code", frame([](Frame& f) { f.method = 4, f.presetCode = 1001; }),
         expect(Mode::vbr, lame(), Preset::name(QStringLiteral("--preset standard")), 19600)},
        {"last named preset", frame([](Frame& f) { f.method = 4, f.presetCode = 1007; }),
         expect(Mode::vbr, lame(), Preset::name(QStringLiteral("--preset fast medium")), 19600)},
        {"method 8 and 9", frame([](Frame& f) { f.tag = "Xing", f.method = 8; }),
         expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"method 9", frame([](Frame& f) { f.method = 9; }),
         expect(Mode::abr, lame(), Preset::kbps(128), 19600)},
        {"unknown method keeps the header's mode", frame([](Frame& f) { f.tag = "Xing", f.method = 7; }),
         expect(Mode::vbr, lame(), std::nullopt, 19600)},
        {"low-pass 0 is kept", frame([](Frame& f) { f.lowpass = 0; }),
         expect(Mode::cbr, lame(), Preset::kbps(128), 0)},
        {"FFmpeg's encoder", frame([](Frame& f) { f.encoder = "Lavc58.54"; }),
         expect(Mode::cbr, QStringLiteral("FFmpeg (Lavc 58.54)"), Preset::kbps(128), 19600)},
        {"FFmpeg's encoder with trailing dots", frame([](Frame& f) { f.encoder = "Lavf.59.."; }),
         expect(Mode::cbr, QStringLiteral("FFmpeg (Lavf 59)"), Preset::kbps(128), 19600)},
        {"another encoder: name only", frame([](Frame& f) { f.encoder = " GOGO1.0 "; }),
         expect(Mode::cbr, QStringLiteral("GOGO1.0"), std::nullopt, std::nullopt)},
        {"bare LAME", frame([](Frame& f) { f.encoder = "LAME"; }),
         expect(Mode::cbr, QStringLiteral("LAME"), Preset::kbps(128), 19600)},
        {"empty encoder field", frame([](Frame& f) { f.encoder = ""; }),
         expect(Mode::cbr, std::nullopt, std::nullopt, std::nullopt)},
        {"encoder field not ASCII", frame([](Frame& f) { f.encoder = "LAME\x90"; }),
         expect(Mode::cbr, std::nullopt, std::nullopt, std::nullopt)},
        {"no optional fields", frame([](Frame& f) { f.flags = 0; }),
         expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"only the table of contents", frame([](Frame& f) { f.flags = 4; }),
         expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"extension cut short", frame([](Frame& f) { f.tag = "Xing", f.extensionBytes = 35; }),
         expect(Mode::vbr, std::nullopt, std::nullopt, std::nullopt)},
        {"header cut inside the flags", build({}).left(4 + 32 + 6),
         expect(Mode::cbr, std::nullopt, std::nullopt, std::nullopt)},
        {"mono MPEG-1", frame([](Frame& f) { f.mono = true; }),
         expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"mono MPEG-2: 13 bytes after the frame start",
         frame([](Frame& f) { f.version = 0x10, f.mono = true; }),
         expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"stereo MPEG-2.5", frame([](Frame& f) { f.version = 0x00; }),
         expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"VBRI", vbri, expect(Mode::vbr, QStringLiteral("Fraunhofer"), std::nullopt, std::nullopt)},
        {"VBRI cut short", vbri.left(4 + 32 + 3),
         expect(Mode::cbr, std::nullopt, std::nullopt, std::nullopt, false)},
        {"no header", frame([](Frame& f) { f.tag = nullptr; }),
         expect(Mode::cbr, std::nullopt, std::nullopt, std::nullopt, false)},
        {"junk before the frame", QByteArray("\xFF\xFF\x00junk", 7) + build({}),
         expect(Mode::cbr, lame(), Preset::kbps(128), 19600)},
        {"no frame: reserved version", QByteArray::fromHex("ffeb9044") + QByteArray(100, '\0'), std::nullopt},
        {"no frame: layer I", QByteArray::fromHex("fffe9044") + QByteArray(100, '\0'), std::nullopt},
        {"no frame: free bit rate", QByteArray::fromHex("fffb0044") + QByteArray(100, '\0'), std::nullopt},
        {"no frame: bad bit rate", QByteArray::fromHex("fffbf044") + QByteArray(100, '\0'), std::nullopt},
        {"no frame: reserved sample rate", QByteArray::fromHex("fffb9c44") + QByteArray(100, '\0'),
         std::nullopt},
        {"a header in the last four bytes is not looked at", QByteArray::fromHex("fffb9044"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MP3Encoding::analyze(c.bytes), c.expected) << c.name;
}

TEST(MP3Encoding, ReadSkipsTheId3v2TagAndItsFooter) {
    const QString dir = QDir(test::scratchDirectory()).filePath(QStringLiteral("mp3-fixtures"));
    QDir().mkpath(dir);
    // A decoy frame without any header sits where a reader that ignores the size or the footer
    // flag would start scanning.
    const QByteArray decoy = QByteArray::fromHex("fffb9044") + QByteArray(6, '\0');
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<Mode> mode;
        bool hasHeader;
    };
    const QByteArray withFooter = QByteArray("ID3\x04\x00\x10\x00\x00\x20\x00", 10) + QByteArray(4096, 'x') +
                                  decoy + build({.tag = "Xing", .method = 4});
    const QByteArray noFooter =
        QByteArray("ID3\x03\x00\x00\x00\x00\x20\x00", 10) + QByteArray(4086, 'x') + decoy + build({});
    const QByteArray farAway = QByteArray(70000, '\0') + build({});
    const Case cases[] = {
        {"4,096-byte tag with footer: scan starts at 4,116", withFooter, Mode::vbr, true},
        {"tag without footer", noFooter, Mode::cbr, true},
        {"no frame in the first 64 KiB", farAway, std::nullopt, false},
        {"just the tag", withFooter.left(10), std::nullopt, false},
        {"tag size beyond the end of the file", QByteArray("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10),
         std::nullopt, false},
        {"empty file", QByteArray(), std::nullopt, false},
        {"a file shorter than an ID3 header", QByteArray("ID3"), std::nullopt, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QString path = QDir(dir).filePath(QStringLiteral("case%1.mp3").arg(index++));
        test::writeAll(path, c.bytes);
        const auto result = MP3Encoding::read(path);
        ASSERT_EQ(result.has_value(), c.mode.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(result->mode, *c.mode) << c.name;
            EXPECT_EQ(result->hasHeader, c.hasHeader) << c.name;
        }
    }
    EXPECT_FALSE(MP3Encoding::read(QDir(dir).filePath(QStringLiteral("missing.mp3"))));
    EXPECT_FALSE(MP3Encoding::read(dir)); // a folder
}

TEST(MP3Encoding, Summary) {
    const Localizer german(QLocale(QLocale::German, QLocale::Germany), nullptr);
    struct Case {
        MP3Encoding encoding;
        const Localizer* localizer;
        const char* expected;
    };
    const Case cases[] = {
        {expect(Mode::vbr, lame(), Preset::name(QStringLiteral("V2")), 18600), &Localizer::english(),
         "VBR · LAME 3.100 · V2 · lowpass 18.6 kHz"},
        {expect(Mode::vbr, lame(), Preset::name(QStringLiteral("V2")), 18600), &german,
         "VBR · LAME 3.100 · V2 · lowpass 18,6 kHz"},
        {expect(Mode::cbr, lame(), Preset::kbps(320), 20000), &Localizer::english(),
         "CBR · LAME 3.100 · 320 kbps · lowpass 20.0 kHz"},
        {expect(Mode::cbr, lame(), Preset::atLeast255kbps(), 0), &Localizer::english(),
         "CBR · LAME 3.100 · ≥255 kbps"},
        {expect(Mode::abr, std::nullopt, std::nullopt, std::nullopt), &Localizer::english(), "ABR"},
        {expect(Mode::vbr, QStringLiteral("Fraunhofer"), std::nullopt, std::nullopt), &Localizer::english(),
         "VBR · Fraunhofer"},
        {expect(Mode::cbr, std::nullopt, std::nullopt, std::nullopt, false), &Localizer::english(),
         "CBR (no VBR header)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.encoding.summary(*c.localizer), QString::fromUtf8(c.expected));
}

// Files from the real encoders, so that the fixtures above match what the encoders write.
TEST(MP3Encoding, GeneratedFiles) {
    const QString wav = test::ffmpegGenerated(QStringLiteral("mp3-source.wav"), test::toneInput(3));
    const QString monoWav =
        test::ffmpegGenerated(QStringLiteral("mp3-source-mono.wav"), test::toneInput(3, 22050, 1));
    const QString dir = QDir(test::scratchDirectory()).filePath(QStringLiteral("encoded"));
    QDir().mkpath(dir);
    const auto lameFile = [&](const char* name, QStringList options, const QString& source) {
        const QString out = QDir(dir).filePath(QString::fromUtf8(name));
        test::checkedRun(QStringLiteral("lame"),
                         QStringList{QStringLiteral("--quiet")} + options + QStringList{source, out});
        return out;
    };
    struct Case {
        const char* name;
        QString path;
        const char* summary;
    };
    const Case cases[] = {
        {"LAME CBR 320", lameFile("cbr320.mp3", {QStringLiteral("-b"), QStringLiteral("320")}, wav),
         "CBR · LAME 3.100 · 320 kbps · lowpass 20.5 kHz"},
        {"LAME V2", lameFile("v2.mp3", {QStringLiteral("-V2")}, wav),
         "VBR · LAME 3.100 · V2 · lowpass 18.5 kHz"},
        {"LAME ABR 160", lameFile("abr.mp3", {QStringLiteral("--abr"), QStringLiteral("160")}, wav),
         "ABR · LAME 3.100 · 160 kbps · lowpass 17.5 kHz"},
        {"LAME mono MPEG-2",
         lameFile("mono22.mp3",
                  {QStringLiteral("-m"), QStringLiteral("m"), QStringLiteral("-b"), QStringLiteral("64")},
                  monoWav),
         "CBR · LAME 3.100 · 64 kbps · lowpass 11.0 kHz"},
        {"LAME CBR without header",
         lameFile("noheader.mp3", {QStringLiteral("-t"), QStringLiteral("-b"), QStringLiteral("128")}, wav),
         "CBR (no VBR header)"},
        {"LAME with ID3v2",
         lameFile("tagged.mp3",
                  {QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("--id3v2-only"),
                   QStringLiteral("--tt"), QStringLiteral("Title"), QStringLiteral("--pad-id3v2-size"),
                   QStringLiteral("3000")},
                  wav),
         "CBR · LAME 3.100 · 128 kbps · lowpass 17.0 kHz"},
        {"FFmpeg",
         test::ffmpegGenerated(QStringLiteral("ffmpeg-encoded.mp3"),
                               test::toneInput(3) +
                                   QStringList{QStringLiteral("-b:a"), QStringLiteral("192k")}),
         nullptr},
    };
    for (const auto& c : cases) {
        const auto encoding = MP3Encoding::read(c.path);
        ASSERT_TRUE(encoding) << c.name;
        if (c.summary) {
            EXPECT_EQ(encoding->summary(Localizer::english()), QString::fromUtf8(c.summary)) << c.name;
        } else {
            EXPECT_TRUE(encoding->hasHeader) << c.name;
            EXPECT_EQ(encoding->mode, Mode::cbr) << c.name;
            ASSERT_TRUE(encoding->encoder) << c.name;
            EXPECT_TRUE(encoding->encoder->startsWith(u"FFmpeg (Lavc ")) << encoding->encoder->toStdString();
        }
    }
}
