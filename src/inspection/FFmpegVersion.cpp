#include "FFmpegVersion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

namespace auralens {

QString ffmpegVersion() {
    // Distributions append their package revision ("5.1.6-0+deb12u1"): the note names FFmpeg's own.
    const QString version = QString::fromUtf8(av_version_info());
    const qsizetype dash = version.indexOf(u'-');
    return dash > 0 ? version.left(dash) : version;
}

QString ffmpegLicense() {
    // "LGPL version 2.1 or later" → "LGPL 2.1 or later".
    return QString::fromUtf8(avcodec_license()).replace(QStringLiteral(" version "), QStringLiteral(" "));
}

} // namespace auralens
