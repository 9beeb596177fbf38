#include "CoverArt.h"

#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>

namespace auralens {

namespace {

struct ImageFacts {
    QSize size;        // invalid when the data is no decodable image
    QString extension; // the type's preferred extension; empty when the type is unknown
};

ImageFacts inspect(const QByteArray& data) {
    ImageFacts facts;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false); // the stored pixel size, before any orientation is applied
    // Qt names its formats by the type's usual extension ("jpeg", "png", "tiff", "webp").
    facts.extension = QString::fromLatin1(reader.format()).toLower();
    if (reader.canRead()) {
        facts.size = reader.size();
        if (!facts.size.isValid()) facts.size = reader.read().size(); // formats without a header size
    }
    if (facts.extension.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForData(data);
        if (type.name().startsWith(u"image/")) facts.extension = type.preferredSuffix();
    }
    return facts;
}

} // namespace

std::optional<QString> CoverArt::summary() const {
    const ImageFacts facts = inspect(data);
    if (!facts.size.isValid() || facts.size.isEmpty()) return std::nullopt;
    return QString::number(facts.size.width()) + u" × " + QString::number(facts.size.height()) + u' ' +
           facts.extension.toUpper();
}

QString CoverArt::fileExtension() const {
    const QString extension = inspect(data).extension;
    return extension.isEmpty() ? QStringLiteral("jpg") : extension;
}

} // namespace auralens
