#include "ImageFixtures.h"

#include <QBuffer>
#include <QImageWriter>

#include <stdexcept>

namespace auralens::test {

QByteArray encodedImage(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode " + std::string(format) + ": " +
                                 writer.errorString().toStdString());
    return bytes;
}

} // namespace auralens::test
