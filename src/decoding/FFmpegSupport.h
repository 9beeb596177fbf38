#pragma once

// FFmpeg in one place: every input the probe, the decoder and the payload digest read is opened
// here, and only src/decoding includes this header.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/version.h>
}

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

struct AVFormatContext;

namespace auralens::ffmpeg {

// openInput's code for a path that exists but is no regular file (a FIFO, a device, a folder).
inline constexpr int notRegularFile = FFERRTAG('N', 'R', 'E', 'G');

// FFmpeg's message for an error code: av_strerror into a zeroed 128-byte buffer; our own codes get
// our own text.
QString errorString(int code);

// Turns FFmpeg's log off. Every FFmpeg use goes through openInput, which calls it first; the
// application reports problems itself, and FFmpeg's messages would only litter standard error.
void silenceLog();

// Stops FFmpeg's work on one input once a time budget is spent or the caller no longer wants the
// result. FFmpeg asks it before every read of the file, so a demuxer that spends minutes on a
// pathological header (a hundred thousand tag frames) is stopped at its next read, and every read
// after that fails at once. It must outlive the input it was given to.
class InputInterrupt {
public:
    using Clock = std::chrono::steady_clock;

    // budget: counted from now; zero or less means no time limit. isCancelled may be empty.
    explicit InputInterrupt(std::chrono::milliseconds budget, std::function<bool()> isCancelled = {});

    // From now on nothing stops the input: a decoder, once open, reads files of any length.
    void disarm() { armed_.store(false); }
    // Why reading was stopped, if it was.
    bool timedOut() const { return fired_.load() == Fired::timedOut; }
    bool cancelled() const { return fired_.load() == Fired::cancelled; }
    bool fired() const { return fired_.load() != Fired::no; }
    std::chrono::milliseconds budget() const { return budget_; }

    // FFmpeg's interrupt callback; `opaque` is the InputInterrupt.
    static int check(void* opaque);

private:
    enum class Fired { no, timedOut, cancelled };
    std::chrono::milliseconds budget_;
    Clock::time_point deadline_;
    std::function<bool()> isCancelled_;
    std::atomic<bool> armed_{true};
    std::atomic<Fired> fired_{Fired::no};
};

struct LeadingTags;

// avformat_open_input for a local file. The path is made absolute and given to FFmpeg's file
// protocol explicitly, and only that protocol is allowed for this input: a file name that looks like
// a URL ("pipe:0", "http:…", "concat:…"), or a playlist inside the file that names other resources,
// never makes FFmpeg read standard input, reach the network or use another protocol. Only regular
// files are opened (notRegularFile otherwise), and that is decided without opening the path, so a
// FIFO or a device never blocks or feeds endless data. With an interrupt, every read of the input,
// the open included, stops once it fires. Returns FFmpeg's code (0 on success).
// `format` names the demuxer to use instead of probing (an FFmpeg short name such as "mp3").
// A leading ID3v2 tag of many thousands of frames (LeadingId3v2.h) is kept from the demuxer; with
// `leadingTags` it is read here, in pieces, and its tags and picture are in `leadingTags` instead of
// the input's metadata and streams (`read` tells). Without, it is not read at all. So are a FLAC
// comment block and an MP4 item list of many thousands of items (HiddenTag.h).
int openInput(AVFormatContext** context, const QString& path, InputInterrupt* interrupt = nullptr,
              const char* format = nullptr, LeadingTags* leadingTags = nullptr);

// Where a seek of our own input (AVIOContext's seek callback) lands: `offset` from the start, from
// `position` or from the end (`size`), per `whence` (SEEK_SET/CUR/END, AVSEEK_FORCE ignored); -1 for
// any other `whence`. AVSEEK_SIZE is the caller's to answer.
int64_t seekTarget(int64_t offset, int whence, int64_t position, int64_t size);

// Closes an input openInput opened (avformat_close_input, and the input a hidden tag's file was
// shown through). Every input openInput opened is closed here.
void closeInput(AVFormatContext** context);

// Calls `visit(key, value)` for every entry of `dictionary` (which may be null) in FFmpeg's order.
// av_dict_iterate arrived with libavutil 57.42; older versions walk with an empty key and
// AV_DICT_IGNORE_SUFFIX, which visits the same entries in the same order.
template <typename Visit> void forEachEntry(const AVDictionary* dictionary, Visit&& visit) {
    if (!dictionary) return;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 42, 100)
    for (const AVDictionaryEntry* entry = av_dict_iterate(dictionary, nullptr); entry;
         entry = av_dict_iterate(dictionary, entry))
        visit(entry->key, entry->value);
#else
    for (const AVDictionaryEntry* entry = av_dict_get(dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX); entry;
         entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))
        visit(entry->key, entry->value);
#endif
}

// "mono", "stereo", "5.1", or "3 channels" for a layout without a name; empty when FFmpeg cannot
// describe it. A layout of unspecified order is named after the default layout for its count.
QString channelLayoutName(const AVChannelLayout& layout);

} // namespace auralens::ffmpeg
