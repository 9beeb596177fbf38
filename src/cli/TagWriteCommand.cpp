#include "TagWriteCommand.h"

#include "Output.h"
#include "support/Localizer.h"
#include "tagging/TagBackup.h"
#include "tagging/TagWriteAlert.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace auralens::cli {

bool takeKeepDate(QStringList& arguments) {
    return arguments.removeAll(QStringLiteral("--keep-date")) > 0;
}

void printError(const QString& text) {
    writeText(stderr, QStringLiteral("auralens-cli: ") + text + u'\n');
}

int runWrite(
    const QString& file, bool keepDate,
    const std::function<TagWriteResult(const QByteArray& path, const QByteArray& backupPath)>& write) {
    if (!representable(file)) {
        printUnrepresentable(file);
        return int(TagWriteCannotOpen);
    }
    const QString path = QFileInfo(file).absoluteFilePath();
    QList<TagBackup::Leftover> leftovers;
    const TagWriteResult result = TagBackup::withBackup(
        path, keepDate,
        [&](const QString& backup) { return write(QFile::encodeName(path), QFile::encodeName(backup)); },
        &leftovers);
    for (const auto& leftover : leftovers) {
        const QString line = TagBackup::describe(leftover, Localizer::ui());
        if (!line.isEmpty()) writeText(stderr, line + u'\n');
    }
    if (result != TagWriteOK) {
        const auto alert = TagWriteAlert::forResult(result, path, Localizer::ui());
        writeText(stderr, alert.messageText + u'\n' + alert.informativeText + u'\n');
    }
    return result == TagWriteBusy ? busyExitCode : int(result);
}

} // namespace auralens::cli
