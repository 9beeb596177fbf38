// The MP3 encoding analysis: frame headers, Xing/Info/LAME and VBRI headers of outside files.
#include "FuzzSupport.h"

#include "inspection/MP3Encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auralens::fuzz::application();
    const auto encoding = auralens::MP3Encoding::analyze(auralens::fuzz::bytes(data, size));
    if (encoding) (void)auralens::MP3Encoding::rawValue(encoding->mode);
    return 0;
}
