#pragma once

#include "decoding/AudioProbeError.h"
#include "inspection/AudioInfo.h"
#include "support/Result.h"

#include <QString>

#include <chrono>
#include <functional>

namespace auralens {

// Turns one audio file into an AudioInfo through FFmpeg's demuxer. Decodes no audio. Blocking,
// stateless, safe to run on any thread and for several files at once.
namespace AudioProbe {

// How long reading a file's header and stream information may take. A few seconds is plenty for
// any sound file; a pathological one (a hundred thousand tag frames) would otherwise hold a thread
// for minutes.
inline constexpr std::chrono::milliseconds defaultTimeLimit{5000};

struct Limits {
    // 0: no limit.
    std::chrono::milliseconds timeLimit = defaultTimeLimit;
    // Asked at every read of the file; true stops the probe (cannotOpen).
    std::function<bool()> isCancelled;
};

// Within defaultTimeLimit.
Result<AudioInfo, AudioProbeError> probe(const QString& path);
// Past the time limit, while the header is being read: AudioProbeError::timedOut. Once the header
// is in, a stream-information search that runs out of time is cut short and the record is built from
// what is known. With a limit the probe runs on a thread of its own (BoundedCall), so the limit
// holds, within a twentieth of it, even where FFmpeg works between two reads of the file; the call
// also returns within 20 ms of a cancellation.
Result<AudioInfo, AudioProbeError> probe(const QString& path, const Limits& limits);

} // namespace AudioProbe

} // namespace auralens
