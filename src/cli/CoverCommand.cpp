// auralens-cli cover FILE IMAGE|--remove [--keep-date]: the front cover, written as the panel writes it.
#include "Command.h"
#include "TagWriteCommand.h"

#include "tagging/PictureAccess.h"

#include <QFile>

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
        QFile file(arguments[1]);
        if (!file.open(QIODevice::ReadOnly)) {
            printError(QStringLiteral("cannot read the image %1: %2").arg(arguments[1], file.errorString()));
            return inputExitCode;
        }
        image = file.readAll();
        mimeType = PictureAccess::sniffedMimeType(image);
        if (mimeType != u"image/jpeg" && mimeType != u"image/png") {
            printError(QStringLiteral("%1 is not a JPEG or PNG image").arg(arguments[1]));
            return inputExitCode;
        }
    }
    const QByteArray mime = mimeType.toUtf8();
    return runWrite(arguments[0], keepDate, [&](const QByteArray& path, const QByteArray& backup) {
        return TagWriterSetCover(path.constData(), image.isEmpty() ? nullptr : image.constData(),
                                 size_t(image.size()), mime.constData(), backup.constData());
    });
}

const Registration registration(Command{"cover",
                                        "cover FILE IMAGE|--remove [--keep-date]   (a JPEG or PNG image)",
                                        [](const QStringList& arguments) { return run(arguments); }, true});

} // namespace

} // namespace auralens::cli
