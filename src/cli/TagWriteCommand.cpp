#include "TagWriteCommand.h"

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
    std::fputs((QStringLiteral("auralens-cli: ") + text + u'\n').toLocal8Bit().constData(), stderr);
}

int runWrite(
    const QString& file, bool keepDate,
    const std::function<TagWriteResult(const QByteArray& path, const QByteArray& backupPath)>& write) {
    const QString path = QFileInfo(file).absoluteFilePath();
    const TagWriteResult result = TagBackup::withBackup(path, keepDate, [&](const QString& backup) {
        return write(QFile::encodeName(path), QFile::encodeName(backup));
    });
    if (result != TagWriteOK) {
        const auto alert = TagWriteAlert::forResult(result, path, Localizer::ui());
        std::fputs((alert.messageText + u'\n' + alert.informativeText + u'\n').toLocal8Bit().constData(),
                   stderr);
    }
    return int(result);
}

} // namespace auralens::cli
