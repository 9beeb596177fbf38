#include "FFmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "HiddenTag.h"
#include "LeadingId3v2.h"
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

namespace {

// What the start of a file says about a leading ID3v2 tag.
struct Leading {
    qint64 end = 0;               // bytes before the audio: the complete tag, 0 without one
    LeadingId3v2 pieces;          // cut when the tag has many frames
    const AVInputFormat* plain{}; // the demuxer the bytes after the tag plainly call for
};

// FFmpeg probes a file that starts with an ID3v2 tag by reading it again and again in doubling steps
// up to a megabyte and running every demuxer's probe over each step: with a cover of a few hundred
// kilobytes in the tag that costs more than reading all of the audio. The same probe over the first
// bytes after the tag settles a stream that is plainly one format at once; anything less plain is
// left to FFmpeg's own probe. A tag large enough to hold many frames is read whole and walked.
Leading leadingTag(const QString& path, const QByteArray& url) {
    Leading leading;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return leading;
    const QByteArray head = file.read(10);
    const auto byte = [&](int i) { return quint8(head[i]); };
    if (head.size() < 10 || !head.startsWith("ID3") || byte(3) == 0xff || byte(4) == 0xff) return leading;
    quint32 size = 0;
    for (int i = 6; i < 10; ++i) {
        if (byte(i) & 0x80) return leading;
        size = size << 7 | byte(i);
    }
    leading.end = 10 + qint64(size) + ((byte(5) & 0x10) ? 10 : 0);
    if (leading.end >= LeadingId3v2::smallestLooked && leading.end <= file.size()) {
        file.seek(0);
        leading.pieces = LeadingId3v2::cut(file.read(leading.end));
    }
    constexpr qint64 window = 64 * 1024;
    if (!file.seek(leading.end)) return leading;
    QByteArray buffer = file.read(window);
    if (buffer.size() < 2048) return leading;
    const int length = int(buffer.size());
    buffer.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    AVProbeData data{};
    data.filename = url.constData();
    data.buf = reinterpret_cast<unsigned char*>(buffer.data());
    data.buf_size = length;
    // Only a score above what a file name alone earns counts as plain.
    int score = AVPROBE_SCORE_EXTENSION;
    leading.plain = av_probe_input_format2(&data, 1, &score);
    return leading;
}

// The file as FFmpeg is shown it when a few bytes must read differently (a tag hidden from the
// demuxer): read through this instead of FFmpeg's file protocol. Marked as ours in the format
// context's `opaque`, so that closeInput frees it.
struct PatchedInput {
    QFile file;
    qint64 patchAt = -1;
    QByteArray patch;
    InputInterrupt* interrupt = nullptr;

    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* input = static_cast<PatchedInput*>(opaque);
        // FFmpeg's file protocol asks the interrupt before each read; custom input is not asked.
        if (input->interrupt && InputInterrupt::check(input->interrupt)) return AVERROR_EXIT;
        const qint64 at = input->file.pos();
        const qint64 n = input->file.read(reinterpret_cast<char*>(buffer), size);
        if (n < 0) return AVERROR(EIO);
        if (n == 0) return AVERROR_EOF;
        for (qsizetype i = 0; i < input->patch.size(); ++i) {
            const qint64 in = input->patchAt + i - at;
            if (in >= 0 && in < n) buffer[in] = uint8_t(input->patch[i]);
        }
        return int(n);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* input = static_cast<PatchedInput*>(opaque);
        if (whence & AVSEEK_SIZE) return input->file.size();
        const int64_t target = seekTarget(offset, whence, input->file.pos(), input->file.size());
        if (target < 0 || !input->file.seek(target)) return AVERROR(EINVAL);
        return target;
    }
};

void freePatched(AVIOContext* io, PatchedInput* input) {
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    delete input;
}

} // namespace

int64_t seekTarget(int64_t offset, int whence, int64_t position, int64_t size) {
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        return offset;
    case SEEK_CUR:
        return position + offset;
    case SEEK_END:
        return size + offset;
    default:
        return -1;
    }
}

void closeInput(AVFormatContext** context) {
    if (!context || !*context) return;
    auto* patched = static_cast<PatchedInput*>((*context)->opaque);
    AVIOContext* io = patched ? (*context)->pb : nullptr;
    avformat_close_input(context);
    freePatched(io, patched);
}

int openInput(AVFormatContext** context, const QString& path, InputInterrupt* interrupt, const char* format,
              LeadingTags* leadingTags) {
    silenceLog();
    if (RegularFile::kind(path) == RegularFile::Kind::other) return notRegularFile;
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const Leading leading = leadingTag(path, url);
    const bool skipTag = leading.pieces.cutIntoPieces();
    if (skipTag && leadingTags &&
        !readTagPieces(leading.pieces.pieces, leading.pieces.frames, "mp3", Repeated::firstWins, *leadingTags,
                       interrupt))
        return AVERROR_EXIT;
    HiddenTag hidden;
    if (!skipTag) {
        hidden = HiddenTag::flacComments(path, leading.end);
        if (!hidden.found() && leading.end == 0) hidden = HiddenTag::mp4Items(path);
    }
    if (hidden.found() && leadingTags) {
        leadingTags->first = false;
        if (!readTagPieces(hidden.pieces, hidden.items, hidden.demuxer, hidden.repeated, *leadingTags,
                           interrupt))
            return AVERROR_EXIT;
    }
    const auto open = [&](const AVInputFormat* demuxer) {
        if (interrupt || hidden.found()) {
            // The callback must be in place before the open: the header is read during it.
            *context = avformat_alloc_context();
            if (!*context) return AVERROR(ENOMEM);
            (*context)->interrupt_callback.callback = &InputInterrupt::check;
            (*context)->interrupt_callback.opaque = interrupt;
        }
        PatchedInput* patched = nullptr;
        AVIOContext* io = nullptr;
        if (hidden.found()) {
            patched = new PatchedInput;
            patched->file.setFileName(path);
            patched->patchAt = hidden.patchAt;
            patched->patch = hidden.patch;
            patched->interrupt = interrupt;
            constexpr int bufferSize = 64 * 1024;
            auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
            if (buffer)
                io = avio_alloc_context(buffer, bufferSize, 0, patched, &PatchedInput::read, nullptr,
                                        &PatchedInput::seek);
            if (!io || !patched->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                if (!io) av_free(buffer);
                freePatched(io, patched);
                avformat_free_context(*context);
                *context = nullptr;
                return AVERROR(ENOMEM);
            }
            (*context)->pb = io;
            (*context)->opaque = patched;
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // The demuxer starts after a tag read in pieces (or not wanted at all).
        if (skipTag) av_dict_set_int(&options, "skip_initial_bytes", leading.end, 0);
        const int code = avformat_open_input(context, url.constData(), demuxer, &options);
        av_dict_free(&options);
        // A failed open frees the context but never input it was given.
        if (code < 0) freePatched(io, patched);
        return code;
    };
    if (format) {
        const AVInputFormat* demuxer = av_find_input_format(format);
        return demuxer ? open(demuxer) : AVERROR_DEMUXER_NOT_FOUND;
    }
    // A demuxer chosen from the bytes after the tag that then refuses the file leaves the choice to
    // FFmpeg's whole probe.
    if (leading.plain) {
        const int code = open(leading.plain);
        if (code >= 0 || code == AVERROR_EXIT) return code;
    }
    return open(nullptr);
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
