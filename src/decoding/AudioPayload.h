#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace auralens {

// A fingerprint of a file's audio: the packets of its first audio stream as the demuxer delivers
// them (sizes and bytes, nothing decoded). Rewriting tags must leave it unchanged; a write that cut
// the file short or shifted the audio changes it.
namespace AudioPayload {

// None when FFmpeg cannot open the file or finds no audio stream in it. With `format`: an empty
// one is set to the demuxer that FFmpeg's probe chose; a given one is used without probing, so a
// second fingerprint of the same file after a change reads it with the same demuxer (and skips the
// probe, which on an MP3 with a large cover reads up to a megabyte several times over).
std::optional<QByteArray> digest(const QString& path, QByteArray* format = nullptr);

// The demuxer FFmpeg's probe chooses for the file (empty when it cannot open it): taken once, so that
// fingerprints before and after a change can run at the same time with the same demuxer.
QByteArray demuxer(const QString& path);

} // namespace AudioPayload

} // namespace auralens
