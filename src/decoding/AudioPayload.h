#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace auralens {

// A fingerprint of a file's audio: the packets of its first audio stream as the demuxer delivers
// them (sizes and bytes, nothing decoded). Rewriting tags must leave it unchanged; a write that cut
// the file short or shifted the audio changes it.
namespace AudioPayload {

// None when FFmpeg cannot open the file or finds no audio stream in it.
std::optional<QByteArray> digest(const QString& path);

} // namespace AudioPayload

} // namespace auralens
