#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace auralens::test {

// Test media are made at test time by real tools into the scratch folder. Each generator runs once
// per test process for a given file name; later calls return the same path. A failing tool throws,
// so a missing fixture shows up as a failed test with the tool's message, never as a skipped check.

// Runs `ffmpeg -y -hide_banner -loglevel error <arguments> <scratch>/<fileName>`.
QString ffmpegGenerated(const QString& fileName, const QStringList& arguments);

// A tone as ffmpeg's lavfi input arguments, for use in ffmpegGenerated():
// sine at `frequency` Hz for `seconds`, `rate` Hz, `channels` channels.
QStringList toneInput(double seconds, int rate = 44100, int channels = 2, int frequency = 997);

// A 16-bit PCM WAV with a plain format chunk: no channel mask, so FFmpeg leaves the channel order
// unspecified (and knows no layout at all for counts such as 10 or 32). `sample(channel, frame)`
// gives each sample in -1…1; none: silence.
QByteArray plainWav(int channels, int rate, qint64 frames,
                    const std::function<double(int channel, qint64 frame)>& sample = {});

// A two-second file whose tag holds `count` items of one kind, made by tests/common/huge_tags.py:
// "txxx", "comm", "text", "same" (ID3v2 frames before an MP3), "ape" (APEv2 after an MP3), "xiph"
// (FLAC Vorbis comments), "mp4" (M4A freeform atoms). Made once per test process and kind.
QString hugeTagFile(const QString& kind, int count);

// A short MP3 behind an ID3v2 tag of a million TXXX frames (27 MB): reading it takes seconds, so it
// stands for every file whose probe runs past a short time limit.
QString slowHeaderMP3();

// Runs any tool; throws with its standard error when it fails.
QByteArray checkedRun(const QString& program, const QStringList& arguments);

// A fresh copy of a file in a new scratch subfolder: tests never write to a fixture in place.
QString copyToScratch(const QString& path);

// ffprobe -show_format -show_streams -of json
QJsonObject ffprobe(const QString& path);

} // namespace auralens::test
