#include "CoverArt.h"

#include "support/RegularFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace auralens::FolderCover {

const QStringList& imageExtensions() {
    static const QStringList list{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("gif"),
                                  QStringLiteral("tif"),  QStringLiteral("tiff")};
    return list;
}

const QStringList& preferredNames() {
    static const QStringList list{QStringLiteral("cover"),    QStringLiteral("folder"),
                                  QStringLiteral("front"),    QStringLiteral("album"),
                                  QStringLiteral("albumart"), QStringLiteral("albumartlarge")};
    return list;
}

std::optional<QString> pick(const QStringList& images) {
    QStringList names;
    names.reserve(images.size());
    for (const auto& image : images)
        names.append(QFileInfo(image).completeBaseName().toLower());
    const auto first = [&](auto&& matches) -> std::optional<QString> {
        for (qsizetype i = 0; i < names.size(); ++i)
            if (matches(names[i])) return images[i];
        return std::nullopt;
    };
    for (const auto& preferred : preferredNames())
        if (auto found = first([&](const QString& n) { return n == preferred; })) return found;
    if (auto found =
            first([](const QString& n) { return n.startsWith(u"albumart_") && n.endsWith(u"_large"); }))
        return found;
    if (auto found = first([](const QString& n) { return n.contains(u"cover") || n.contains(u"front"); }))
        return found;
    if (auto found =
            first([](const QString& n) { return n == u"albumartsmall" || n.startsWith(u"albumart"); }))
        return found;
    if (images.size() == 1) return images.first();
    return std::nullopt;
}

std::optional<CoverArt> find(const QString& audioPath) {
    const QDir folder = QFileInfo(audioPath).absoluteDir();
    if (!folder.exists()) return std::nullopt;
    // One pass over the names; only image names are kept, so a folder of hundreds of tracks costs a
    // single listing. Hidden entries are left out; sorting by name makes the choice among equal
    // candidates repeatable.
    QStringList images;
    // Regular files only (links to them included): a FIFO, a device or a link to one is never read (the
    // listing's filter alone lets links to devices through), and an image larger than any real cover
    // (a sparse file of gigabytes) is no candidate.
    QDirIterator entries(folder.path(), QDir::Files);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0 && imageExtensions().contains(QStringView(name).sliced(dot + 1).toString().toLower()) &&
            entries.fileInfo().isFile() && entries.fileInfo().size() <= RegularFile::maximumImageBytes)
            images.append(entries.filePath());
    }
    std::sort(images.begin(), images.end());
    const auto picked = pick(images);
    if (!picked) return std::nullopt;
    // Checked again when read (the folder may change in between), and never more than an image's worth.
    auto bytes = RegularFile::read(*picked, RegularFile::maximumImageBytes);
    if (!bytes) return std::nullopt;
    CoverArt cover;
    cover.data = std::move(*bytes);
    cover.file = *picked;
    return cover;
}

} // namespace auralens::FolderCover
