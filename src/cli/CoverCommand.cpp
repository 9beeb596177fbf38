// auralens-cli cover FILE IMAGE|--remove [--keep-date]: the front cover, written as the panel writes it.
#include "Command.h"
#include "Output.h"
#include "TagWriteCommand.h"

#include "tagging/EmbeddableImage.h"

#include <QFileInfo>

namespace auralens::cli {

namespace {

int run(QStringList arguments) {
    const bool keepDate = takeKeepDate(arguments);
    if (arguments.size() != 2) {
        printError(QStringLiteral("usage: auralens-cli cover FILE IMAGE|--remove [--keep-date]"));
        return usageExitCode;
    }
    QByteArray image;
    QString mimeType;
    if (arguments[1] != u"--remove") {
        if (!representable(arguments[1])) {
            printUnrepresentable(arguments[1]);
            return inputExitCode;
        }
        if (!QFileInfo(arguments[1]).isReadable()) {
            printError(QStringLiteral("cannot read the image %1").arg(arguments[1]));
            return inputExitCode;
        }
        // Prepared exactly as a cover the panel adds: upright, at most 2000 px, JPEG or PNG.
        const auto prepared = EmbeddableImage::contentsOf(arguments[1]);
        if (!prepared) {
            printError(QStringLiteral("%1 cannot be read as an image").arg(arguments[1]));
            return inputExitCode;
        }
        image = prepared->data;
        mimeType = prepared->mimeType;
    }
    const QByteArray mime = mimeType.toUtf8();
    return runWrite(arguments[0], keepDate, [&](const QByteArray& path, const QByteArray& backup) {
        return TagWriterSetCover(path.constData(), image.isEmpty() ? nullptr : image.constData(),
                                 size_t(image.size()), mime.constData(), backup.constData());
    });
}

const Registration registration(Command{
    "cover", "cover FILE IMAGE|--remove [--keep-date]   (any image Qt reads; stored as JPEG or PNG)",
    [](const QStringList& arguments) { return run(arguments); }});

} // namespace

} // namespace auralens::cli
