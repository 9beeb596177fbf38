// auralens-cli set FILE KEY VALUE [--keep-date]: one tag value, written as the panel writes it.
#include "Command.h"
#include "TagWriteCommand.h"

namespace auralens::cli {

namespace {

int run(QStringList arguments) {
    const bool keepDate = takeKeepDate(arguments);
    if (arguments.size() != 3 || arguments[1].trimmed().isEmpty()) {
        printError(QStringLiteral("usage: auralens-cli set FILE KEY VALUE [--keep-date]"));
        return usageExitCode;
    }
    const QString key = arguments[1].toUpper();
    const QByteArray value = arguments[2].toUtf8();
    return runWrite(arguments[0], keepDate, [&](const QByteArray& path, const QByteArray& backup) {
        return TagWriterSet(path.constData(), key.toUtf8().constData(), value.constData(),
                            backup.constData());
    });
}

const Registration registration(Command{"set",
                                        "set FILE KEY VALUE [--keep-date]   (KEY such as TITLE, ARTIST, "
                                        "ALBUMARTIST, DATE, TRACKNUMBER; an empty VALUE removes it)",
                                        [](const QStringList& arguments) { return run(arguments); }, true});

} // namespace

} // namespace auralens::cli
