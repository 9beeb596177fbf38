#include "FFmpegBuild.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace auralens::FFmpegBuild {

QString version() {
    return QString::fromUtf8(av_version_info());
}

QString license() {
    return QString::fromUtf8(avutil_license());
}

bool isBundled() {
#ifdef AURALENS_SYSTEM_FFMPEG
    return false;
#else
    return true;
#endif
}

} // namespace auralens::FFmpegBuild
