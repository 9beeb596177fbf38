#pragma once

#include <QString>

namespace auralens {

// The version of the FFmpeg libraries this program runs with ("5.1.6"), for the licence note.
QString ffmpegVersion();
// The licence the linked decoder libraries were built under, in short form ("LGPL 2.1 or later",
// "GPL 2 or later"): a build with GPL parts must not claim LGPL terms.
QString ffmpegLicense();

} // namespace auralens
