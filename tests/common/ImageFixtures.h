#pragma once

#include <QByteArray>
#include <QImage>

namespace auralens::test {

// The image encoded by Qt's writer for `format` ("jpeg", "png", "webp", "tiff" …), at `quality`
// (the writer's default when -1); throws when the writer fails.
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);

} // namespace auralens::test
