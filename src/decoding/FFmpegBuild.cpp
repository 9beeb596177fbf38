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

QString upstreamVersion() {
    const QString full = version();
    const qsizetype dash = full.indexOf(u'-');
    return dash > 0 ? full.left(dash) : full;
}

QString shortLicense() {
    return license().replace(QStringLiteral(" version "), QStringLiteral(" "));
}

bool isBundled() {
#ifdef AURALENS_SYSTEM_FFMPEG
    return false;
#else
    return true;
#endif
}

} // namespace auralens::FFmpegBuild
