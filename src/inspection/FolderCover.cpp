#include "CoverArt.h"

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
    QDirIterator entries(folder.path(), QDir::Files | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0 && imageExtensions().contains(QStringView(name).sliced(dot + 1).toString().toLower()))
            images.append(entries.filePath());
    }
    std::sort(images.begin(), images.end());
    const auto picked = pick(images);
    if (!picked) return std::nullopt;
    QFile file(*picked);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    CoverArt cover;
    cover.data = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    cover.file = *picked;
    return cover;
}

} // namespace auralens::FolderCover
