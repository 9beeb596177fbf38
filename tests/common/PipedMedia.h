#pragma once

#include <QString>

namespace auralens::test {

// A tone encoded as FLAC into a pipe: the encoder cannot go back to record the length, so the file's
// container reports no duration. Made once per test process for a given name; throws when ffmpeg fails.
QString pipedFlac(const QString& fileName, double seconds);

} // namespace auralens::test
