// Our own tag readers, on hand-made bytes: every way ID3v2 stores a frame (versions 2.2, 2.3 and 2.4,
// tag and frame unsynchronisation, extended headers, footers, data-length indicators, compression,
// sizes written by writers that ignored syncsafe integers), and what must not crash them.
#include "tagging/raw/RawTagReader.h"
#include "tagging/raw/AsfReader.h"
#include "tagging/raw/EndTagReader.h"
#include "tagging/raw/Id3v2Reader.h"
#include "tagging/raw/RiffReader.h"
#include "tagging/raw/VorbisReader.h"

#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using raw::RawItem;
using raw::RawItems;

QByteArray be(quint32 v) {
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}
QByteArray le(quint32 v) {
    return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24);
}
QByteArray safe(quint32 v) {
    return raw::syncsafeBytes(v);
}
QByteArray unsync(const QByteArray& data) {
    QByteArray out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (static_cast<unsigned char>(data[i]) == 0xFF &&
            (i + 1 == data.size() || (static_cast<unsigned char>(data[i + 1]) & 0xE0) == 0xE0 ||
             data[i + 1] == 0))
            out.append('\0');
    }
    return out;
}
QByteArray frame3(const char* id, const QByteArray& data, quint16 flags = 0) {
    return QByteArray(id) + be(quint32(data.size())) + char(flags >> 8) + char(flags & 0xFF) + data;
}
QByteArray frame4(const char* id, const QByteArray& data, quint8 format = 0) {
    return QByteArray(id) + safe(quint32(data.size())) + '\0' + char(format) + data;
}
QByteArray tag(char major, char flags, const QByteArray& body) {
    return QByteArray("ID3") + major + '\0' + flags + safe(quint32(body.size())) + body;
}
QByteArray text(const char* s) {
    return QByteArray(1, '\0') + s;
}

// Bytes that need unsynchronisation: a false frame sync inside the text.
const QByteArray syncText = QByteArray(1, '\0') + "A\xFF\xE0Z";

TEST(RawTagReader, Id3v2FramesInEveryLayout) {
    const QByteArray padding(16, '\0');
    const QByteArray compressed = qCompress(QByteArray(1, '\0') + "Compressed title").mid(4);
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<std::pair<const char*, QByteArray>> expected;
        bool damaged = false;
    };
    const std::vector<Case> cases = {
        {"ID3v2.3",
         tag(3, 0, frame3("TIT2", text("Title")) + frame3("TPE1", text("Artist")) + padding),
         {{"TIT2", text("Title")}, {"TPE1", text("Artist")}}},
        {"ID3v2.3, tag unsynchronised",
         tag(3, char(0x80), unsync(frame3("TIT2", syncText) + frame3("TPE1", text("B")))),
         {{"TIT2", syncText}, {"TPE1", text("B")}}},
        {"ID3v2.3, extended header",
         tag(3, 0x40, be(6) + QByteArray(6, '\0') + frame3("TALB", text("Album")) + padding),
         {{"TALB", text("Album")}}},
        {"ID3v2.3, compressed frame",
         tag(3, 0, frame3("TIT2", be(17) + compressed, 0x0080) + padding),
         {{"TIT2", QByteArray(1, '\0') + "Compressed title"}}},
        {"ID3v2.4",
         tag(4, 0, frame4("TIT2", text("Title")) + frame4("TDRC", text("2004-05-06")) + padding),
         {{"TIT2", text("Title")}, {"TDRC", text("2004-05-06")}}},
        {"ID3v2.4, footer",
         []() -> QByteArray {
             const QByteArray body = frame4("TIT2", text("Title")) + frame4("TDRC", text("2004"));
             QByteArray t = tag(4, 0x10, body);
             return t + "3DI" + t.mid(3, 7);
         }(),
         {{"TIT2", text("Title")}, {"TDRC", text("2004")}}},
        {"ID3v2.4, frame unsynchronised with data-length indicator",
         tag(4, 0,
             frame4("TIT2", safe(quint32(syncText.size())) + unsync(syncText), 0x03) +
                 frame4("TPE1", text("B"))),
         {{"TIT2", syncText}, {"TPE1", text("B")}}},
        {"ID3v2.4, tag unsynchronised",
         tag(4, char(0x80), frame4("TIT2", unsync(syncText)) + padding),
         {{"TIT2", syncText}}},
        {"ID3v2.4, compressed with data-length indicator",
         tag(4, 0, frame4("TIT2", safe(17) + compressed, 0x09) + padding),
         {{"TIT2", QByteArray(1, '\0') + "Compressed title"}}},
        {"ID3v2.4, extended header",
         tag(4, 0x40, safe(6) + QByteArray("\x01\0", 2) + frame4("TIT2", text("T")) + padding),
         {{"TIT2", text("T")}}},
        {"ID3v2.4, plain frame sizes",
         [] {
             const QByteArray big = QByteArray(1, '\0') + QByteArray(200, 'x');
             return tag(4, 0,
                        QByteArray("TIT2") + be(quint32(big.size())) + QByteArray(2, '\0') + big +
                            frame4("TPE1", text("After")));
         }(),
         {{"TIT2", QByteArray(1, '\0') + QByteArray(200, 'x')}, {"TPE1", text("After")}}},
        {"ID3v2.2, PIC as APIC",
         [] {
             auto f = [](const char* id, const QByteArray& d) -> QByteArray {
                 return QByteArray(id) + be(quint32(d.size())).mid(1) + d;
             };
             return tag(2, 0,
                        f("TT2", text("Old")) + f("PIC", QByteArray("\0JPG\x03"
                                                                    "d\0IMG",
                                                                    10)));
         }(),
         {{"TIT2", text("Old")},
          {"APIC", QByteArray("\0image/jpeg\0\x03"
                              "d\0IMG",
                              18)}}},
        {"a frame past the end", tag(3, 0, frame3("TIT2", text("Title")).left(12)), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.bytes + QByteArray(64, '\xFF');
        const auto parsed = raw::readId3v2(bytes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->damaged, c.damaged);
        const RawItems items = raw::id3v2Items(*parsed);
        ASSERT_EQ(items.size(), c.expected.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].id.toStdString(), c.expected[i].first);
            EXPECT_EQ(items[i].value.toHex().toStdString(), c.expected[i].second.toHex().toStdString());
        }
    }
    EXPECT_FALSE(raw::readId3v2("ID3\x05\0\0\0\0\0\0").has_value());
    EXPECT_FALSE(raw::readId3v2("not a tag").has_value());
}

TEST(RawTagReader, EndTagsRiffAndVorbis) {
    // ID3v1.1 after an APEv2 tag with one text item.
    const QByteArray item = le(5) + le(0) + "Title" + '\0' + "Hello";
    const QByteArray footer = QByteArray("APETAGEX") + le(2000) + le(quint32(item.size() + 32)) + le(1) +
                              le(0) + QByteArray(8, '\0');
    QByteArray v1("TAG");
    v1 += QByteArray("T").leftJustified(30, '\0') + QByteArray(30, '\0') + QByteArray(30, '\0') + "1999" +
          QByteArray(28, '\0') + '\0' + '\x07' + '\x11';
    const QByteArray mp3 = QByteArray(100, '\xFF') + item + footer + v1;
    const raw::RawTags tags = raw::readRawTags(QByteArrayView(mp3));
    ASSERT_NE(raw::findKind(tags, QStringLiteral("APE")), nullptr);
    EXPECT_EQ(raw::findKind(tags, QStringLiteral("APE"))->items,
              (RawItems{{QStringLiteral("TITLE"), QByteArray(1, '\0') + "Hello"}}));
    const RawItems v1Items = raw::findKind(tags, QStringLiteral("ID3v1"))->items;
    EXPECT_EQ(v1Items[5].id, QStringLiteral("track"));
    EXPECT_EQ(v1Items[5].value, QByteArray("\x07"));

    // WAVE with an odd-sized INFO text (pad byte) and a data chunk.
    const QByteArray info =
        QByteArray("INFO") + "INAM" + le(4) + QByteArray("Abc\0", 4) + "IPRT" + le(3) + "3/1" + '\0';
    const QByteArray wav = QByteArray("RIFF") + le(quint32(4 + 8 + info.size() + 8 + 4)) + "WAVE" + "LIST" +
                           le(quint32(info.size())) + info + "data" + le(4) + QByteArray(4, '\0');
    EXPECT_EQ(raw::infoItemsOfFile(wav),
              (RawItems{{QStringLiteral("INAM"), "Abc"}, {QStringLiteral("IPRT"), "3/1"}}));

    // A Vorbis comment packet body: field names compare without case.
    const QByteArray comment = le(3) + "abc" + le(2) + le(7) + "title=x" + le(9) + "ARTIST=yz";
    EXPECT_EQ(raw::vorbisCommentItems(comment),
              (RawItems{{QStringLiteral("TITLE"), "x"}, {QStringLiteral("ARTIST"), "yz"}}));
}

// The order in which readers meet the ASF objects that hold attributes, as the tag writer needs it to
// keep a name's values in order: the file's own order, and the objects a save adds where it adds them.
TEST(RawTagReader, AsfAttributeObjectsInReadingOrder) {
    auto object = [](const char* guid, const QByteArray& body) -> QByteArray {
        QByteArray o = QByteArray::fromHex(guid);
        const quint64 size = quint64(24 + body.size());
        return o + le(quint32(size)) + le(quint32(size >> 32)) + body;
    };
    const QByteArray empty(2, '\0'); // an attribute count of 0
    // Layout letters: C content description, E extended content description, M metadata,
    // L metadata library, H(…) header extension with its children.
    auto asf = [&](const QString& layout) -> QByteArray {
        QByteArray objects;
        int count = 0;
        for (qsizetype i = 0; i < layout.size(); ++i) {
            const QChar c = layout[i];
            if (c == u'C') objects += object("3326b2758e66cf11a6d900aa0062ce6c", QByteArray(10, '\0'));
            if (c == u'E') objects += object("40a4d0d207e3d21197f000a0c95ea850", empty);
            if (c == u'H') {
                QByteArray children;
                for (i += 2; layout[i] != u')'; ++i)
                    children += object(layout[i] == u'M' ? "eacbf8c5af5b77488467aa8c44fa4cca"
                                                         : "941c23449894d149a1411d134e457054",
                                       empty);
                objects +=
                    object("b503bf5f2ea9cf118ee300c00c205365", QByteArray(16, '\0') + QByteArray(2, '\0') +
                                                                   le(quint32(children.size())) + children);
            }
            if (c != u'(' && c != u')') ++count;
        }
        const QByteArray header = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
        const quint64 size = quint64(30 + objects.size());
        return header + le(quint32(size)) + le(quint32(size >> 32)) + le(quint32(count)) +
               QByteArray(2, '\x01') + objects;
    };
    using O = raw::AsfObject;
    const struct {
        const char* layout;
        std::vector<O> order;
    } cases[] = {
        {"H(ML)CE", {O::metadata, O::metadataLibrary, O::extendedContent}},
        {"EH(ML)", {O::extendedContent, O::metadata, O::metadataLibrary}},
        {"H(LM)E", {O::metadataLibrary, O::metadata, O::extendedContent}},
        {"H()CE", {O::metadata, O::metadataLibrary, O::extendedContent}},
        {"H(L)E", {O::metadataLibrary, O::metadata, O::extendedContent}},
        {"H(ML)C", {O::metadata, O::metadataLibrary, O::extendedContent}},
        {"C", {O::extendedContent, O::metadata, O::metadataLibrary}},
        {"CE", {O::extendedContent, O::metadata, O::metadataLibrary}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(raw::asfAttributeObjects(asf(QString::fromLatin1(c.layout))), c.order);
    }
    // Not an ASF header: what a save of a new header would give.
    EXPECT_EQ(raw::asfAttributeObjects(QByteArray("not asf")),
              (std::vector<O>{O::extendedContent, O::metadata, O::metadataLibrary}));
}

TEST(RawTagReader, GarbageNeverCrashesAReader) {
    QRandomGenerator random(1234);
    const QByteArray prefixes[] = {"ID3\x03\0\0",
                                   "ID3\x04\0\x50",
                                   "ID3\x02\0\x80",
                                   "RIFF\0\0\0\0WAVE",
                                   "FORM\0\0\0\0AIFF",
                                   "OggS",
                                   "\0\0\0\x18"
                                   "ftypM4A ",
                                   "fLaC",
                                   QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c")};
    for (int round = 0; round < 400; ++round) {
        QByteArray data = prefixes[round % std::size(prefixes)];
        const int size = int(random.bounded(600));
        for (int i = 0; i < size; ++i)
            data.append(char(random.bounded(256)));
        if (round % 3 == 0) data += "APETAGEX" + QByteArray(24, '\x7F');
        (void)raw::readRawTags(QByteArrayView(data));
    }
    SUCCEED();
}


// What a write lost is counted item by item: a value present twice before and once after is missing
// once; order and ids of other items do not matter; the answer keeps the order of `before`.
TEST(RawItems, MissingItemsAreCounted) {
    const RawItem a{QStringLiteral("TIT2"), "a"};
    const RawItem b{QStringLiteral("TIT2"), "b"};
    const RawItem c{QStringLiteral("TPE1"), "a"};
    struct Case {
        RawItems before, after, missing;
    };
    const Case cases[] = {
        {{a, b, c}, {c, b, a}, {}},
        {{a, a, b}, {a, b}, {a}},
        {{a, b, c}, {}, {a, b, c}},
        {{c, a}, {a, a, a}, {c}},
        {{}, {a}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw::missingItems(c.before, c.after), c.missing);
    // A tag of 100,000 items against itself with one item changed.
    RawItems many;
    for (int i = 0; i < 100000; ++i)
        many.push_back({QStringLiteral("FIELD%1").arg(i), QByteArray::number(i)});
    RawItems changed = many;
    changed[50000].value = "x";
    std::reverse(changed.begin(), changed.end());
    EXPECT_EQ(raw::missingItems(many, changed), RawItems{many[50000]});
}

} // namespace
} // namespace auralens
