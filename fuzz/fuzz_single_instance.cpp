// The single-instance message parser: bytes from any local process that reaches the socket.
#include "FuzzSupport.h"

#include "platform/SingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace auralens;
    fuzz::application();
    const auto request = SingleInstance::decode(fuzz::bytes(data, size));
    // What parses must survive a round trip unchanged.
    if (request && SingleInstance::decode(SingleInstance::encode(*request)) != request) __builtin_trap();
    return 0;
}
