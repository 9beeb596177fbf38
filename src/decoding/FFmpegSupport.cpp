#include "FFmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "support/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace auralens::ffmpeg {

QString errorString(int code) {
    if (code == notRegularFile) return QStringLiteral("Not a regular file");
    char buffer[128] = {};
    av_strerror(code, buffer, sizeof buffer - 1);
    return QString::fromUtf8(buffer); // up to the first NUL
}

void silenceLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

InputInterrupt::InputInterrupt(std::chrono::milliseconds budget, std::function<bool()> isCancelled)
    : budget_(budget), deadline_(budget.count() > 0 ? Clock::now() + budget : Clock::time_point::max()),
      isCancelled_(std::move(isCancelled)) {}

int InputInterrupt::check(void* opaque) {
    auto* self = static_cast<InputInterrupt*>(opaque);
    if (!self || !self->armed_.load()) return 0;
    // Once fired, always fired: a demuxer that retries after a failed read is stopped again.
    if (self->fired_.load() != Fired::no) return 1;
    if (self->isCancelled_ && self->isCancelled_()) {
        self->fired_.store(Fired::cancelled);
        return 1;
    }
    if (Clock::now() >= self->deadline_) {
        self->fired_.store(Fired::timedOut);
        return 1;
    }
    return 0;
}

int openInput(AVFormatContext** context, const QString& path, InputInterrupt* interrupt, const char* format) {
    silenceLog();
    if (RegularFile::kind(path) == RegularFile::Kind::other) return notRegularFile;
    if (interrupt) {
        // The callback must be in place before the open: the header is read during it.
        *context = avformat_alloc_context();
        if (!*context) return AVERROR(ENOMEM);
        (*context)->interrupt_callback.callback = &InputInterrupt::check;
        (*context)->interrupt_callback.opaque = interrupt;
    }
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const AVInputFormat* demuxer = format ? av_find_input_format(format) : nullptr;
    if (format && !demuxer) {
        av_dict_free(&options);
        return AVERROR_DEMUXER_NOT_FOUND;
    }
    const int code = avformat_open_input(context, url.constData(), demuxer, &options);
    av_dict_free(&options);
    return code;
}

QString channelLayoutName(const AVChannelLayout& layout) {
    AVChannelLayout copy{};
    if (av_channel_layout_copy(&copy, &layout) < 0) return {};
    if (copy.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int count = copy.nb_channels;
        av_channel_layout_uninit(&copy);
        av_channel_layout_default(&copy, count);
    }
    char buffer[64] = {};
    const int written = av_channel_layout_describe(&copy, buffer, sizeof buffer);
    av_channel_layout_uninit(&copy);
    if (written <= 0) return {};
    buffer[sizeof buffer - 1] = 0;
    return QString::fromUtf8(buffer);
}

} // namespace auralens::ffmpeg
