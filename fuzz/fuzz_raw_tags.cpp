// Our raw tag readers: ID3v2, RIFF INFO, FLAC/Ogg comments and pictures, MP4 ilst, ASF, APEv2 and
// ID3v1, each found by its own signature in outside bytes.
#include "FuzzSupport.h"

#include "tagging/raw/AsfReader.h"
#include "tagging/raw/RawTagReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auralens::fuzz::application();
    const auto tags = auralens::raw::readRawTags(QByteArrayView(data, qsizetype(size)));
    (void)auralens::raw::findKind(tags, QStringLiteral("ID3v2"));
    // The writer's reading of where ASF attributes sit, from the same bytes.
    (void)auralens::raw::asfAttributeObjects(QByteArrayView(data, qsizetype(size)));
    return 0;
}
