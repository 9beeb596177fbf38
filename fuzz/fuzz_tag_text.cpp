// The tag text normaliser: mojibake repair, Windows-1251 decoding, key normalisation of outside tags.
#include "FuzzSupport.h"

#include "inspection/TagText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace auralens;
    fuzz::application();
    const QByteArray input = fuzz::bytes(data, size);
    (void)TagText::decodeWindows1251(input);
    const QString value = TagText::decodeValue(input);
    (void)TagText::fixMojibake(value);
    // The first line is a key, the rest its value: the normaliser sees pairs from FFmpeg's tags.
    const qsizetype split = value.indexOf(u'\n');
    QList<AudioInfo::Tag> tags{
        {split < 0 ? value : value.left(split), split < 0 ? value : value.mid(split + 1)},
        {QStringLiteral("title"), value}};
    (void)TagText::normalize(tags);
    return 0;
}
