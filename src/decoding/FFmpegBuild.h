#pragma once

#include <QString>

// Which FFmpeg this program carries, for the about panel's licence note. The default build links our
// own audio-only static build of the distribution's FFmpeg source; AURALENS_SYSTEM_FFMPEG=ON links the
// distribution's shared libraries instead.
namespace auralens::FFmpegBuild {

// av_version_info(): "5.1.9-0+deb12u1" for a build of Debian's 5.1.9-0+deb12u1 source package.
QString version();

// avutil_license(): "LGPL version 2.1 or later" for ours; the distribution's build may be GPL.
QString license();

// The same two, as the about panel's licence note names them: FFmpeg's own version without the
// distribution's package revision ("5.1.9"), and the licence in short form ("LGPL 2.1 or later";
// a build with GPL parts must not claim LGPL terms).
QString upstreamVersion();
QString shortLicense();

// Whether our audio-only static build is linked (false with the system's shared FFmpeg).
bool isBundled();

} // namespace auralens::FFmpegBuild
