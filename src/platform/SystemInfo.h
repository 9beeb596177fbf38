#pragma once

#include <QString>

namespace auralens {

// What the update check and the statistics need to know about the running system.
namespace SystemInfo {

// The version the update feed's min/max bounds are compared with, as major.minor.patch. On Linux the
// distribution's own number says nothing about binary compatibility, so it is the running C
// library's version (glibc 2.36 gives "2.36.0"); on macOS the system version.
QString version();

// The platform part of a browser User-Agent and of the statistics' "os" value, for example
// "X11; Linux x86_64".
QString userAgentPlatform();

// The operating system's release name and version as the statistics report them, for example
// "Debian GNU/Linux" and "12".
QString releaseName();
QString releaseVersion();

} // namespace SystemInfo

} // namespace auralens
