#include "inspection/AudioProbe.h"
#include "common/Media.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"
#include "decoding/FFmpegBuild.h"
#include "inspection/InfoReport.h"
#include "support/Localizer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {

QString folder(const QString& name) {
    return test::scratchFolder(name);
}

QByteArray image(int width, int height, const char* format) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

QString imageFile(const QString& path, int width, int height, const char* format) {
    test::writeAll(path, image(width, height, format));
    return path;
}

AudioInfo probeOk(const QString& path) {
    auto result = AudioProbe::probe(path);
    if (!result) {
        ADD_FAILURE() << "probe failed for " << path.toStdString() << ": "
                      << result.error().text.toStdString();
        return {};
    }
    return result.value();
}

std::optional<QString> rawTag(const AudioInfo& info, const char* key) {
    for (const auto& tag : info.rawTags)
        if (tag.key == QLatin1String(key)) return tag.value;
    return std::nullopt;
}

} // namespace

namespace auralens {
void PrintTo(const AudioProbeError& error, std::ostream* out) {
    *out << (error.kind == AudioProbeError::Kind::noAudioStream ? "noAudioStream" : "cannotOpen(")
         << error.text.toStdString() << ')';
}
} // namespace auralens

TEST(AudioProbe, LosslessFilesReportTheirBitDepth) {
    const QString flac16 = test::ffmpegGenerated(
        QStringLiteral("probe16.flac"),
        test::toneInput(2) + QStringList{QStringLiteral("-sample_fmt"), QStringLiteral("s16")});
    const QString wav24 = test::ffmpegGenerated(
        QStringLiteral("probe24.wav"),
        test::toneInput(2, 96000, 1) + QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")});
    const AudioInfo flac = probeOk(flac16);
    EXPECT_EQ(flac.container, QStringLiteral("raw FLAC"));
    EXPECT_EQ(flac.codec, QStringLiteral("FLAC (Free Lossless Audio Codec)"));
    EXPECT_TRUE(flac.isLossless);
    EXPECT_EQ(flac.bitDepth, 16);
    EXPECT_EQ(flac.sampleRate, 44100);
    EXPECT_EQ(flac.channels, 2);
    EXPECT_EQ(flac.channelLayout, QStringLiteral("stereo"));
    EXPECT_NEAR(flac.duration, 2.0, 0.01);
    EXPECT_GT(flac.bitRate, 0);
    EXPECT_FALSE(flac.mp3);

    const AudioInfo wav = probeOk(wav24);
    EXPECT_TRUE(wav.isLossless);
    EXPECT_EQ(wav.bitDepth, 24);
    EXPECT_EQ(wav.sampleRate, 96000);
    EXPECT_EQ(wav.channelLayout, QStringLiteral("mono"));
    EXPECT_EQ(wav.bitRate, 96000 * 24);

    // A lossy stream has no bit depth.
    const AudioInfo mp3 = probeOk(test::ffmpegGenerated(QStringLiteral("probe.mp3"), test::toneInput(2)));
    EXPECT_EQ(mp3.bitDepth, 0);
    EXPECT_FALSE(mp3.isLossless);
    ASSERT_TRUE(mp3.mp3);
    EXPECT_TRUE(mp3.mp3->hasHeader);
}

TEST(AudioProbe, LayoutsOfUnspecifiedOrderUseTheDefaultLayout) {
    const QString dir = folder(QStringLiteral("plain-wav"));
    struct Case {
        int channels;
        const char* layout;
    };
    const Case cases[] = {{1, "mono"}, {2, "stereo"}, {6, "5.1"}};
    for (const auto& c : cases) {
        const QString path = QDir(dir).filePath(QStringLiteral("ch%1.wav").arg(c.channels));
        test::writeAll(path, test::plainWav(c.channels, 44100, 4410));
        const AudioInfo info = probeOk(path);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.channelLayout, QString::fromUtf8(c.layout));
        EXPECT_EQ(info.bitDepth, 16);
        EXPECT_NEAR(info.duration, 0.1, 0.001);
    }
}

TEST(AudioProbe, TagsOfContainerAndStreamInOrder) {
    // Matroska with a video track first: the audio track is chosen, container tags come before the
    // stream's, the normalized list keeps the first of two equal keys.
    const QString mkv = test::ffmpegGenerated(
        QStringLiteral("probe-av.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=64x48:duration=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=duration=2"), QStringLiteral("-c:v"),
         QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("libopus"),
         QStringLiteral("-metadata"), QStringLiteral("title=Container title"),
         QStringLiteral("-metadata:s:a:0"), QStringLiteral("title=Stream title"),
         QStringLiteral("-shortest")});
    const AudioInfo info = probeOk(mkv);
    EXPECT_EQ(info.container, QStringLiteral("Matroska / WebM"));
    EXPECT_EQ(info.codec, QStringLiteral("Opus (Opus Interactive Audio Codec)"));
    EXPECT_EQ(info.sampleRate, 48000);
    QStringList titles;
    for (const auto& tag : info.rawTags)
        if (tag.key.compare(u"title", Qt::CaseInsensitive) == 0) titles.append(tag.value);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Container title"), QStringLiteral("Stream title")}));
    EXPECT_EQ(info.tag(QStringLiteral("TITLE")), QStringLiteral("Container title"));
    EXPECT_FALSE(info.cover);
}

TEST(AudioProbe, EmbeddedPicturesTheFirstWins) {
    const QString dir = folder(QStringLiteral("pictures"));
    const QString png = imageFile(QDir(dir).filePath(QStringLiteral("first.png")), 32, 16, "PNG");
    const QString jpeg = imageFile(QDir(dir).filePath(QStringLiteral("second.jpg")), 20, 10, "JPEG");
    const QString tone = test::ffmpegGenerated(QStringLiteral("picture-source.wav"), test::toneInput(1));
    const QString out = folder(QStringLiteral("pictures-out"));

    const QString mp3 = QDir(out).filePath(QStringLiteral("two.mp3"));
    test::checkedRun(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), tone,
                      QStringLiteral("-i"), png, QStringLiteral("-i"), jpeg, QStringLiteral("-map"),
                      QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
                      QStringLiteral("-map"), QStringLiteral("2"), QStringLiteral("-c:v"),
                      QStringLiteral("copy"), QStringLiteral("-id3v2_version"), QStringLiteral("3"), mp3});
    AudioInfo info = probeOk(mp3);
    ASSERT_TRUE(info.cover);
    EXPECT_EQ(info.cover->data, test::readAll(png));
    EXPECT_FALSE(info.cover->file);
    EXPECT_EQ(info.cover->summary(), QStringLiteral("32 × 16 PNG"));
    EXPECT_EQ(info.cover->fileExtension(), QStringLiteral("png"));

    const QString m4a = QDir(out).filePath(QStringLiteral("cover.m4a"));
    test::checkedRun(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), tone,
                      QStringLiteral("-i"), jpeg, QStringLiteral("-map"), QStringLiteral("0"),
                      QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c:a"),
                      QStringLiteral("aac"), QStringLiteral("-c:v"), QStringLiteral("copy"),
                      QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"),
                      QStringLiteral("-metadata"), QStringLiteral("artist=Band"), m4a});
    info = probeOk(m4a);
    EXPECT_EQ(info.codec, QStringLiteral("AAC (Advanced Audio Coding)"));
    EXPECT_EQ(info.codecProfile, QStringLiteral("LC"));
    ASSERT_TRUE(info.cover);
    EXPECT_EQ(info.cover->summary(), QStringLiteral("20 × 10 JPEG"));
    EXPECT_EQ(info.cover->fileExtension(), QStringLiteral("jpeg"));
    // The brand keys and the handler are hidden from the normalized tags but kept raw.
    EXPECT_TRUE(rawTag(info, "major_brand"));
    for (const auto& tag : info.tags)
        EXPECT_NE(tag.key, QStringLiteral("major_brand"));
    EXPECT_EQ(info.tag(QStringLiteral("artist")), QStringLiteral("Band"));
}

TEST(AudioProbe, FolderImageWhenNothingIsEmbedded) {
    const QString dir = folder(QStringLiteral("folder-image"));
    const QString track = QDir(dir).filePath(QStringLiteral("track.mp3"));
    QFile::copy(test::ffmpegGenerated(QStringLiteral("probe.mp3"), test::toneInput(2)), track);
    imageFile(QDir(dir).filePath(QStringLiteral("folder.png")), 8, 8, "PNG");
    imageFile(QDir(dir).filePath(QStringLiteral("Cover.JPG")), 30, 20, "JPEG");
    imageFile(QDir(dir).filePath(QStringLiteral(".cover.png")), 4, 4, "PNG");
    const AudioInfo info = probeOk(track);
    ASSERT_TRUE(info.cover);
    EXPECT_EQ(info.cover->file, QDir(dir).filePath(QStringLiteral("Cover.JPG")));
    const auto rows = InfoReport::audioRows(info, Localizer::english(), true, std::nullopt, false, 0);
    EXPECT_EQ(rows.last().value, QStringLiteral("30 × 20 JPEG · Cover.JPG in folder"));
}

TEST(FolderCover, PickFollowsTheNamingRules) {
    struct Case {
        QStringList images;
        std::optional<QString> picked;
    };
    const auto l = [](std::initializer_list<const char*> names) {
        QStringList list;
        for (const char* n : names)
            list.append(u"/m/" + QString::fromUtf8(n));
        return list;
    };
    const auto p = [](const char* n) { return std::optional<QString>(u"/m/" + QString::fromUtf8(n)); };
    const Case cases[] = {
        {l({"folder.png", "Cover.JPG"}), p("Cover.JPG")},
        {l({"albumart.jpg", "front.png"}), p("front.png")},
        {l({"AlbumArtSmall.jpg", "AlbumArt_{X}_Large.jpg"}), p("AlbumArt_{X}_Large.jpg")},
        {l({"AlbumArtSmall.jpg"}), p("AlbumArtSmall.jpg")},
        {l({"scan1.jpg", "scan2.jpg"}), std::nullopt},
        {l({"scan1.jpg"}), p("scan1.jpg")},
        {l({"back.jpg", "my front scan.jpg", "CD cover.png"}), p("my front scan.jpg")},
        {l({"albumart_big.jpg", "albumartist.jpg"}), p("albumart_big.jpg")},
        {l({"cover.back.jpg", "x.jpg"}), p("cover.back.jpg")},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderCover::pick(c.images), c.picked) << c.images.join(u',').toStdString();
}

TEST(FolderCover, FindSkipsHiddenFilesFoldersAndOtherTypes) {
    const QString dir = folder(QStringLiteral("folder-rules"));
    const QString track = QDir(dir).filePath(QStringLiteral("a.flac"));
    test::writeAll(track, "x");
    imageFile(QDir(dir).filePath(QStringLiteral(".hidden.jpg")), 4, 4, "JPEG");
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("cover.jpg"))); // a folder with an image's name
    test::writeAll(QDir(dir).filePath(QStringLiteral("cover.txt")), "not an image");
    EXPECT_FALSE(FolderCover::find(track));
    const QString only = imageFile(QDir(dir).filePath(QStringLiteral("scan.WEBP")), 4, 4, "PNG");
    const auto found = FolderCover::find(track);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, only);
    EXPECT_EQ(found->data, test::readAll(only));
    // Whatever the name says, the data decides the type.
    EXPECT_EQ(found->fileExtension(), QStringLiteral("png"));
    EXPECT_FALSE(FolderCover::find(QStringLiteral("/nonexistent-folder/a.mp3")));
}

TEST(CoverArt, SummaryAndExtensionComeFromTheData) {
    struct Case {
        QByteArray data;
        std::optional<QString> summary;
        QString extension;
    };
    const Case cases[] = {
        {image(600, 600, "JPEG"), QStringLiteral("600 × 600 JPEG"), QStringLiteral("jpeg")},
        {image(3, 2, "PNG"), QStringLiteral("3 × 2 PNG"), QStringLiteral("png")},
        {image(5, 7, "BMP"), QStringLiteral("5 × 7 BMP"), QStringLiteral("bmp")},
        {image(5, 7, "TIFF"), QStringLiteral("5 × 7 TIFF"), QStringLiteral("tiff")},
        {QByteArray::fromHex(
             "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b"),
         QStringLiteral("1 × 1 GIF"), QStringLiteral("gif")},
        {QByteArray("definitely not a picture"), std::nullopt, QStringLiteral("jpg")},
        {QByteArray(), std::nullopt, QStringLiteral("jpg")},
        // A PNG signature without a readable header: a known type but no size.
        {QByteArray::fromHex("89504e470d0a1a0a"), std::nullopt, QStringLiteral("png")},
    };
    for (const auto& c : cases) {
        const CoverArt cover{c.data, std::nullopt};
        EXPECT_EQ(cover.summary(), c.summary) << c.extension.toStdString();
        EXPECT_EQ(cover.fileExtension(), c.extension);
    }
}

TEST(AudioProbe, ValuesInOtherEncodingsAreRepaired) {
    const QString dir = folder(QStringLiteral("encodings"));
    // ID3v1 holds bytes; FFmpeg reads them as Latin-1, and the repair turns them back into Cyrillic.
    const QString mp3 = QDir(dir).filePath(QStringLiteral("v1.mp3"));
    QByteArray bytes = test::readAll(test::ffmpegGenerated(
        QStringLiteral("plain.mp3"),
        test::toneInput(1) + QStringList{QStringLiteral("-write_xing"), QStringLiteral("0"),
                                         QStringLiteral("-id3v2_version"), QStringLiteral("0")}));
    QByteArray v1("TAG");
    v1.append(QByteArray::fromHex("cff0e8e2e5f220ece8f0").leftJustified(30, '\0'));
    v1.append(QByteArray("Artist").leftJustified(30, '\0'));
    v1.append(QByteArray().leftJustified(30 + 4 + 30, '\0'));
    v1.append(char(255));
    test::writeAll(mp3, bytes + v1);
    const AudioInfo info = probeOk(mp3);
    EXPECT_EQ(info.tag(QStringLiteral("title")), QStringLiteral("Привет мир"));
    EXPECT_EQ(info.tag(QStringLiteral("artist")), QStringLiteral("Artist"));

    // A Vorbis comment holding raw Windows-1251 bytes is no UTF-8; an empty comment is dropped.
    const QString source = test::ffmpegGenerated(
        QStringLiteral("probe16.flac"),
        test::toneInput(2) + QStringList{QStringLiteral("-sample_fmt"), QStringLiteral("s16")});
    const QString metadata = QDir(dir).filePath(QStringLiteral("metadata.txt"));
    test::writeAll(metadata,
                   QByteArray(";FFMETADATA1\ntitle=") + QByteArray::fromHex("cff0e8e2e5f2") + "\ncomment=\n");
    const QString flac = QDir(dir).filePath(QStringLiteral("cp1251.flac"));
    test::checkedRun(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), source,
                      QStringLiteral("-i"), metadata, QStringLiteral("-map_metadata"), QStringLiteral("1"),
                      QStringLiteral("-c"), QStringLiteral("copy"), flac});
    ASSERT_TRUE(test::checkedRun(QStringLiteral("metaflac"), {QStringLiteral("--list"), flac})
                    .contains("DESCRIPTION="));
    const AudioInfo vorbis = probeOk(flac);
    EXPECT_EQ(vorbis.tag(QStringLiteral("title")), QStringLiteral("Привет"));
    EXPECT_FALSE(rawTag(vorbis, "DESCRIPTION"));
}

TEST(AudioProbe, RejectsWhatIsNotAudio) {
    const QString dir = folder(QStringLiteral("not-audio"));
    const QString jpeg = imageFile(QDir(dir).filePath(QStringLiteral("picture.jpg")), 16, 16, "JPEG");
    const QString random = QDir(dir).filePath(QStringLiteral("random.bin"));
    QByteArray noise;
    quint32 seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245 + 12345;
        noise.append(char((seed >> 16) & 0x7F)); // no 0xFF: no accidental MPEG sync
    }
    test::writeAll(random, noise);
    const QString empty = QDir(dir).filePath(QStringLiteral("empty.flac"));
    test::writeAll(empty, QByteArray());

    // Our audio-only FFmpeg has no image demuxer at all; the system's opens the picture as video.
    auto result = AudioProbe::probe(jpeg);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              FFmpegBuild::isBundled()
                  ? AudioProbeError::cannotOpen(QStringLiteral("Invalid data found when processing input"))
                  : AudioProbeError::noAudioStream());

    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {random, QStringLiteral("Invalid data found when processing input")},
        {QDir(dir).filePath(QStringLiteral("missing.mp3")), QStringLiteral("No such file or directory")},
    };
    for (const auto& c : cases) {
        result = AudioProbe::probe(c.path);
        ASSERT_FALSE(result) << c.path.toStdString();
        EXPECT_EQ(result.error(), AudioProbeError::cannotOpen(c.message)) << c.path.toStdString();
    }
    // FFmpeg guesses the format of an empty file from its name; either way it is no audio.
    EXPECT_FALSE(AudioProbe::probe(empty));
}

// A cover of a few hundred kilobytes in an ID3v2 tag in front of the stream (as taggers write them
// before any format): the stream behind it is the one FFmpeg finds without the tag.
TEST(AudioProbe, StreamsBehindALargeID3v2TagAreReadAsWithoutIt) {
    const auto id3v2 = [](qsizetype pictureBytes) -> QByteArray {
        QByteArray picture(pictureBytes, '\0');
        quint32 seed = 7;
        for (auto& byte : picture) {
            seed = seed * 1103515245 + 12345;
            byte = char(seed >> 24);
        }
        const QByteArray body = QByteArray("\0image/jpeg\0\x03\0", 14) + picture;
        QByteArray frame = "APIC" + QByteArray(4, '\0') + QByteArray(2, '\0') + body;
        qToBigEndian(quint32(body.size()), frame.data() + 4);
        QByteArray header = QByteArray("ID3\x03\0\0", 6);
        for (int shift : {21, 14, 7, 0})
            header.append(char((frame.size() >> shift) & 0x7f));
        return header + frame;
    };
    const auto args = [](std::initializer_list<const char*> extra) {
        QStringList list = test::toneInput(3);
        for (const char* a : extra)
            list.append(QString::fromLatin1(a));
        return list;
    };
    struct Case {
        const char* source;
        QStringList generate;
        const char* tagged; // the name may say another format: the bytes decide
        QByteArray between;
    };
    const Case cases[] = {
        {"behind.mp3", args({}), "tagged.mp3", {}},
        {"behind-low.mp3", args({"-ac", "1", "-ar", "8000", "-b:a", "8k"}), "tagged-low.mp3", {}},
        {"behind.aac", args({"-c:a", "aac", "-f", "adts"}), "adts-named.mp3", {}},
        {"behind.ac3", args({"-c:a", "ac3"}), "tagged.ac3", {}},
        {"behind.flac", args({}), "tagged.flac", {}},
        {"behind-junk.mp3", args({}), "junk.mp3", QByteArray(5000, '\0')},
    };
    const QString dir = folder(QStringLiteral("behind-id3v2"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tagged);
        const QString plain = test::ffmpegGenerated(QString::fromLatin1(c.source), c.generate);
        const QString tagged = QDir(dir).filePath(QString::fromLatin1(c.tagged));
        test::writeAll(tagged, id3v2(300 * 1024) + c.between + test::readAll(plain));
        const AudioInfo expected = probeOk(plain);
        const AudioInfo found = probeOk(tagged);
        EXPECT_EQ(found.container, expected.container);
        EXPECT_EQ(found.codec, expected.codec);
        EXPECT_EQ(found.sampleRate, expected.sampleRate);
        EXPECT_EQ(found.channels, expected.channels);
        EXPECT_NEAR(found.duration, expected.duration, 0.1);
    }
}

TEST(AudioProbe, TruncatedFileIsReadAsFarAsItGoes) {
    const QString whole = test::ffmpegGenerated(QStringLiteral("long.flac"), test::toneInput(10));
    const QString cut = QDir(folder(QStringLiteral("truncated"))).filePath(QStringLiteral("cut.flac"));
    test::writeAll(cut, test::readAll(whole).left(20000));
    const AudioInfo info = probeOk(cut);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_TRUE(info.isLossless);
}

// File names reach FFmpeg as files, never as URLs of another protocol.
TEST(AudioProbe, NamesThatLookLikeUrlsAreFiles) {
    const QString dir = folder(QStringLiteral("url-like"));
    // A relative name that looks like a URL is a file name.
    const QString oddName = QDir(dir).filePath(QStringLiteral("http:tone.mp3"));
    QFile::copy(test::ffmpegGenerated(QStringLiteral("probe.mp3"), test::toneInput(2)), oddName);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    const auto odd = AudioProbe::probe(QStringLiteral("http:tone.mp3"));
    QDir::setCurrent(previous);
    EXPECT_TRUE(odd);
}

// Nothing the probe reads may block or run on without end: the audio file itself and the folder
// image beside it must be regular files, and a folder image is read only up to a size cap.
TEST(AudioProbe, OnlyRegularFilesAreRead) {
    const QString tone = test::ffmpegGenerated(QStringLiteral("probe.mp3"), test::toneInput(2));
    const QString dir = folder(QStringLiteral("not-regular"));

    const QString fifo = QDir(dir).filePath(QStringLiteral("x.mp3"));
    test::checkedRun(QStringLiteral("mkfifo"), {fifo});
    const QString device = QDir(dir).filePath(QStringLiteral("zero.mp3"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    for (const QString& path : {fifo, device}) {
        const auto result = AudioProbe::probe(path);
        ASSERT_FALSE(result) << path.toStdString();
        EXPECT_EQ(result.error(), AudioProbeError::cannotOpen(QStringLiteral("Not a regular file")));
    }

    // Beside a track: a FIFO, links to endless devices, and a sparse file of 3 GB, each named like a
    // cover. None becomes the cover, and the probe returns at once.
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"fifo", [](const QString& p) { test::checkedRun(QStringLiteral("mkfifo"), {p}); }},
        {"zero", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); }},
        {"urandom", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), p)); }},
        {"sparse",
         [](const QString& p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(qint64(3) << 30));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString album = folder(QStringLiteral("odd-cover-%1").arg(QLatin1String(c.name)));
        const QString track = QDir(album).filePath(QStringLiteral("track.mp3"));
        ASSERT_TRUE(QFile::copy(tone, track));
        c.make(QDir(album).filePath(QStringLiteral("cover.jpg")));
        EXPECT_FALSE(probeOk(track).cover);
        // A real image next to it is still found.
        const QString real = imageFile(QDir(album).filePath(QStringLiteral("front.png")), 4, 4, "PNG");
        const auto cover = probeOk(track).cover;
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->file, real);
    }
}

namespace {

// The bytes of a literal, NULs included.
template <size_t N> QByteArray raw(const char (&text)[N]) {
    return QByteArray(text, qsizetype(N - 1));
}

// An ID3v2 tag of the given version around frames made by `frame(id, payload)`.
struct Id3v2Builder {
    int version = 3;
    QByteArray frames;

    void add(const char* id, const QByteArray& payload) {
        frames += QByteArray(id);
        const quint32 size = quint32(payload.size());
        for (int shift : {24, 16, 8, 0})
            frames += char(version == 4 ? (((size >> (shift / 8 * 7)) & 0x7f)) : ((size >> shift) & 0xff));
        frames += QByteArray(2, '\0') + payload;
    }
    QByteArray tag() const {
        QByteArray header = raw("ID3") + char(version) + QByteArray(2, '\0');
        for (int shift : {21, 14, 7, 0})
            header += char((frames.size() >> shift) & 0x7f);
        return header + frames;
    }
};

QByteArray utf16(const QString& text) {
    QByteArray bytes("\xff\xfe", 2);
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return bytes;
}

} // namespace

// A tag of thousands of frames is read in pieces beside FFmpeg; what comes out is what FFmpeg's own
// reading of the whole tag gives (ffprobe, the distribution's FFmpeg, reads the same file whole).
TEST(AudioProbe, ATagOfThousandsOfFramesReadsAsFFmpegReadsIt) {
    const QString audio = test::ffmpegGenerated(
        QStringLiteral("pieces-audio.mp3"),
        test::toneInput(2) + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                         QStringLiteral("-write_id3v2"), QStringLiteral("0")});
    const QByteArray png = image(6, 4, "PNG");
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        Id3v2Builder b{version, {}};
        b.add("TIT2", raw("\0Title"));
        b.add("TPE1", "\x01" + utf16(QStringLiteral("Ärtist ☂")));
        b.add("TCON", raw("\0(13)"));
        if (version == 3) {
            b.add("TYER", raw("\0"
                              "2020"));
            b.add("TDAT", raw("\0"
                              "3112"));
        } else {
            b.add("TDRC", raw("\3"
                              "2020-12-31"));
        }
        b.add("APIC", QByteArray("\0image/png\0\x03\0", 13) + png);
        for (int i = 0; i < 3000; ++i) {
            // Some descriptions come twice: the first value stays.
            const int key = i % 1000 == 999 ? i - 1 : i;
            if (i % 3 == 0)
                b.add("COMM", raw("\0eng") + "note" + QByteArray::number(key) + '\0' + "text" +
                                  QByteArray::number(i));
            else
                b.add("TXXX", (version == 4 ? raw("\3") : raw("\0")) + "key" + QByteArray::number(key) +
                                  '\0' + "value" + QByteArray::number(i));
        }
        b.add("USLT", raw("\0eng\0Line one\nLine two"));
        b.add("TALB", raw("\0Last album"));
        const QString file =
            QDir(folder(QStringLiteral("pieces"))).filePath(QStringLiteral("v%1.mp3").arg(version));
        test::writeAll(file, b.tag() + QByteArray(64, '\0') + test::readAll(audio));

        const AudioInfo info = probeOk(file);
        const QJsonObject expected =
            test::ffprobe(file).value(u"format").toObject().value(u"tags").toObject();
        ASSERT_GT(expected.size(), 3000);
        // ffprobe's object holds each key once; so does what the probe read from the container.
        QHash<QString, QString> found;
        for (const auto& tag : info.rawTags) {
            EXPECT_FALSE(found.contains(tag.key)) << tag.key.toStdString();
            found.insert(tag.key, tag.value);
        }
        EXPECT_EQ(found.size(), expected.size());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(found.value(it.key()), it.value().toString()) << it.key().toStdString();
        EXPECT_EQ(info.tag(QStringLiteral("title")), QStringLiteral("Title"));
        EXPECT_EQ(info.tag(QStringLiteral("artist")), QStringLiteral("Ärtist ☂"));
        EXPECT_EQ(info.tag(QStringLiteral("genre")), QStringLiteral("Pop"));
        EXPECT_EQ(info.tag(QStringLiteral("album")), QStringLiteral("Last album"));
        ASSERT_TRUE(info.cover);
        EXPECT_EQ(info.cover->data, png);
        EXPECT_FALSE(info.cover->file);
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_NEAR(info.duration, 2.0, 0.1);
    }
}

// Tags of a hundred thousand items, of every kind, are read whole within the default time limit.
TEST(AudioProbe, AHundredThousandTagItemsAreReadWhole) {
    struct Case {
        const char* kind;
        int count;
        int fewest, most;     // raw tags: one per distinct key (the first value wins), and the
                              // encoder name FFmpeg finds in the MP3's own header
        const char* firstKey; // of the first raw tag
        const char* lastKey;  // a key the last distinct item gives, and its value
        const char* lastValue;
    };
    const Case cases[] = {
        {"txxx", 100000, 100000, 100001, "key0", "key99999", "value99999"},
        {"comm", 100000, 100000, 100001, "note0", "note99999", "text99999"},
        {"same", 100000, 1, 2, "key", "key", "value0"},
        // Frame ids T000…TZZZ, each twice; a few of them are real frames FFmpeg converts (TXXX,
        // dates), the rest keep their id.
        {"text", 100000, 46600, 46656, "T000", "TZZY", "value46654"},
        {"xiph", 100000, 100000, 100000, "FIELD0", "FIELD99999", "value99999"},
        // The file type's three keys, the items, and the track's own three.
        {"mp4", 100000, 100006, 100006, "major_brand", "FIELD99999", "value99999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const AudioInfo info = probeOk(test::hugeTagFile(QString::fromLatin1(c.kind), c.count));
        EXPECT_GE(info.rawTags.size(), c.fewest);
        EXPECT_LE(info.rawTags.size(), c.most);
        ASSERT_FALSE(info.rawTags.isEmpty());
        EXPECT_EQ(info.rawTags.first().key, QLatin1String(c.firstKey));
        EXPECT_EQ(rawTag(info, c.lastKey), QLatin1String(c.lastValue));
        EXPECT_EQ(info.sampleRate, 44100);
    }
}

// Many Vorbis comments read in pieces give what FFmpeg gives for the whole block (only faster): the
// same keys, FFmpeg's renamings, repeated fields joined with ";" whatever their case, comments without
// "=" left out. Only the order of repeated keys may differ: FFmpeg's dictionary moves a key to its end
// each time it comes again, over the whole block there, within a piece here.
TEST(AudioProbe, ManyVorbisCommentsAreReadAsFFmpegReadsThem) {
    const QString file = test::hugeTagFile(QStringLiteral("xiphmixed"), 3000);
    const QJsonObject tags =
        QJsonDocument::fromJson(
            test::checkedRun(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"),
                              file}))
            .object()
            .value(u"format")
            .toObject()
            .value(u"tags")
            .toObject();
    ASSERT_GT(tags.size(), 450);
    const AudioInfo info = probeOk(file);
    QHash<QString, QString> read;
    for (const auto& tag : info.rawTags)
        read.insert(tag.key.toLower(), tag.value);
    EXPECT_EQ(read.size(), tags.size());
    for (auto it = tags.begin(); it != tags.end(); ++it)
        EXPECT_EQ(read.value(it.key().toLower()), it.value().toString()) << it.key().toStdString();
    EXPECT_TRUE(read.value(u"artist"_s).startsWith(u"a0;a1;b2;a20;a21;b22;"));
    EXPECT_TRUE(read.contains(u"track"_s) && read.contains(u"album_artist"_s));
    EXPECT_TRUE(info.tag(u"title"_s).value_or(QString()).startsWith(u"Ärger ☂ 6;Ärger ☂ 26;"));
}

// The time limit holds wherever the time goes: between two reads of a huge ID3v2 tag (stopped at its
// next piece) and inside FFmpeg's own parse of 100,000 Vorbis comments in a block whose count is
// damaged (left to FFmpeg, which reads the whole block at once and then works for long without a
// read; the probe's thread is left behind).
TEST(AudioProbe, TheTimeLimitHoldsWhereverTheTimeGoes) {
    for (const QString& file :
         {test::slowHeaderMP3(), test::hugeTagFile(QStringLiteral("xiphcount"), 100000)}) {
        SCOPED_TRACE(file.toStdString());
        AudioProbe::Limits limits;
        limits.timeLimit = std::chrono::milliseconds(1000);
        QElapsedTimer timer;
        timer.start();
        const auto result = AudioProbe::probe(file, limits);
        const qint64 elapsed = timer.elapsed();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, AudioProbeError::Kind::timedOut);
        EXPECT_EQ(result.error().text, QStringLiteral("Reading stopped after 1 s"));
        EXPECT_GE(elapsed, 1000);
        EXPECT_LT(elapsed, 1500);
    }
}

// A header FFmpeg would spend minutes on is stopped: past the time limit with its own error, or at
// once when the caller no longer wants the result.
TEST(AudioProbe, ProbesAreBounded) {
    const QString slow = test::slowHeaderMP3();
    AudioProbe::Limits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    const auto timedOut = AudioProbe::probe(slow, limits);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind, AudioProbeError::Kind::timedOut);

    int asked = 0;
    limits.timeLimit = std::chrono::milliseconds(0);
    limits.isCancelled = [&] { return ++asked > 3; };
    const auto cancelled = AudioProbe::probe(slow, limits);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, AudioProbeError::Kind::cannotOpen);
    EXPECT_GT(asked, 3);

    // An ordinary file is read whole within the default limit, and a cancellation that never comes
    // changes nothing.
    limits.isCancelled = [] { return false; };
    limits.timeLimit = AudioProbe::defaultTimeLimit;
    EXPECT_TRUE(
        AudioProbe::probe(test::ffmpegGenerated(QStringLiteral("probe.mp3"), test::toneInput(2)), limits));
}
