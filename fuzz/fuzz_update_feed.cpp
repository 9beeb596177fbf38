// The update feed parser: an XML document from the network.
#include "FuzzSupport.h"

#include "updates/UpdateInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auralens::fuzz::application();
    (void)auralens::UpdateInfo::parse(auralens::fuzz::bytes(data, size));
    return 0;
}
