#pragma once

// A 3 MB MP3 alone on a small tmpfs: the setting of the full-disk write tests.

#include "common/Media.h"
#include "common/ScratchMount.h"

#include <QFile>

namespace auralens::test {

// About 3 MB of 320 kbps MP3, made once per test process.
inline QString threeMegabyteMP3() {
    return ffmpegGenerated(QStringLiteral("three-megabytes.mp3"),
                           toneInput(75) + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                       QStringLiteral("-b:a"), QStringLiteral("320k")});
}

// The MP3 copied to "song.mp3" on `volume`; empty when it does not fit.
inline QString songOn(const ScratchMount& volume) {
    const QString file = volume.filePath(QStringLiteral("song.mp3"));
    return QFile::copy(threeMegabyteMP3(), file) ? file : QString();
}

} // namespace auralens::test
