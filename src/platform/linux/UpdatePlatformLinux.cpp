#include "UpdatePlatformLinux.h"

#include "ArchiveLibarchive.h"
#include "BundleSwapLinux.h"
#include "CodeSignatureSodium.h"
#include "PrivilegedShellPkexec.h"

namespace auralens {

void installUpdatePlatformLinux() {
    CodeSignature::install(std::make_shared<CodeSignatureSodium>());
    Archive::install(std::make_shared<ArchiveLibarchive>());
    PrivilegedShell::install(std::make_shared<PrivilegedShellPkexec>());
    BundleSwap::install(std::make_shared<BundleSwapLinux>());
}

} // namespace auralens
