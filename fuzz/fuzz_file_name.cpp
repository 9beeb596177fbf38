// The file-name pattern parser (tags from a name) and the name sanitiser (a name from tags).
#include "FuzzSupport.h"

#include "tagging/FileName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace auralens;
    fuzz::application();
    const QString name = fuzz::text(data, size);
    (void)FileName::tags(name);
    (void)FileName::sanitized(name, QStringLiteral("mp3"));
    (void)FileName::patternFromRawValue(name);
    return 0;
}
