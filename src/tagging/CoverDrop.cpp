#include "CoverDrop.h"

#include "support/DispatchQueue.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>
#include <variant>

using namespace Qt::Literals::StringLiterals;

namespace auralens::CoverDrop {

bool isExporting = false;
std::function<void()> dragEntered = [] {};
std::function<void()> dragEnded = [] {};

namespace {
const QString uriListType = u"text/uri-list"_s;
const QString imageType = u"application/x-qt-image"_s;

bool isImageFile(const QString& path) {
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path).name().startsWith(u"image/");
}

QList<QUrl> fileUrls(const QMimeData& data) {
    QList<QUrl> files;
    if (!data.hasUrls()) return files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

// Encoded image bytes as offered, preferring a type the data names itself (image/png, image/jpeg …)
// so that a JPEG can be embedded unchanged; none when the drop holds no raw image bytes.
std::optional<QByteArray> rawImageBytes(const QMimeData& data) {
    for (const QString& format : data.formats()) {
        if (!format.startsWith(u"image/")) continue;
        const QByteArray bytes = data.data(format);
        if (!bytes.isEmpty()) return bytes;
    }
    return std::nullopt;
}

// What is taken from the drop before returning: a file path, encoded bytes, or a decoded image.
using Payload = std::variant<QString, QByteArray, QImage>;

std::optional<EmbeddableImage> prepare(const Payload& payload) {
    if (const auto* path = std::get_if<QString>(&payload)) return EmbeddableImage::contentsOf(*path);
    if (const auto* bytes = std::get_if<QByteArray>(&payload)) return EmbeddableImage::fromData(*bytes);
    // An image object without its encoded form: PNG keeps it lossless before the usual preparation.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "png").write(std::get<QImage>(payload)))
        return std::nullopt;
    return EmbeddableImage::fromData(encoded);
}
} // namespace

const QStringList& types() {
    static const QStringList list{uriListType, imageType};
    return list;
}

bool carriesImage(const QMimeData& data) {
    const QList<QUrl> files = fileUrls(data);
    if (!files.isEmpty())
        return std::any_of(files.begin(), files.end(),
                           [](const QUrl& url) { return isImageFile(url.toLocalFile()); });
    // Only the offered types are looked at: fetching the data itself from another application
    // would stall every drag that merely passes over the panel.
    const QStringList formats = data.formats();
    return data.hasImage() || std::any_of(formats.begin(), formats.end(),
                                          [](const QString& f) { return f.startsWith(u"image/"); });
}

bool load(const QMimeData& data, std::function<void(std::optional<EmbeddableImage>)> then) {
    if (isExporting) return false;

    // Only the first item counts. A URL list names the items; a drop without one is a single image.
    std::optional<Payload> payload;
    const QList<QUrl> urls = data.hasUrls() ? data.urls() : QList<QUrl>();
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        payload = urls.first().toLocalFile();
    } else if (auto bytes = rawImageBytes(data)) {
        payload = *bytes;
    } else if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull()) payload = image;
    }
    if (!payload) return false;

    DispatchQueue::global().async([payload = std::move(*payload), then = std::move(then)] {
        auto image = prepare(payload);
        DispatchQueue::main().async([image = std::move(image), then] {
            if (then) then(image);
        });
    });
    return true;
}

} // namespace auralens::CoverDrop
