#pragma once

// Small helpers over FFmpeg shared by the probe and the decoder. Only src/inspection and
// src/playback include this header, since only they may see FFmpeg.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/version.h>
}

#include <QString>

struct AVFormatContext;

namespace auralens::ffmpeg {

// FFmpeg's message for an error code: av_strerror into a zeroed 128-byte buffer.
QString errorString(int code);

// avformat_open_input for a local file. The path is made absolute and given to FFmpeg's file
// protocol explicitly, and only that protocol is allowed for this input: a file name that looks like
// a URL ("http:…", "concat:…"), or a playlist inside the file that names other resources, never
// makes FFmpeg reach the network or another protocol. Returns FFmpeg's code (0 on success).
int openInput(AVFormatContext** context, const QString& path);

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
