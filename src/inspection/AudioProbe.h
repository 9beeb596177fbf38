#pragma once

#include "inspection/AudioInfo.h"
#include "decoding/AudioProbeError.h"
#include "support/Result.h"

#include <QString>

namespace auralens {

// Turns one audio file into an AudioInfo through FFmpeg's demuxer. Decodes no audio. Blocking,
// stateless, safe to run on any thread and for several files at once.
namespace AudioProbe {
Result<AudioInfo, AudioProbeError> probe(const QString& path);
} // namespace AudioProbe

} // namespace auralens
