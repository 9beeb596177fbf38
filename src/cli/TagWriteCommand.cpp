#include "TagWriteCommand.h"

#include "Output.h"
#include "Workers.h"

#include "support/Localizer.h"
#include "tagging/TagBackup.h"
#include "tagging/TagWriteAlert.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace auralens::cli {

namespace {

// For every file, the index of the group of files that are one file on disk: the same path after
// resolving links, or hard links to one another. Writes within a group must not overlap.
std::vector<qsizetype> sameFileGroups(const QStringList& paths) {
    std::vector<qsizetype> group(size_t(paths.size()));
    QHash<QString, qsizetype> byPath;
    std::vector<qsizetype> linked; // first file of each group with more than one hard link
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        const QString canonical = info.canonicalFilePath();
        const QString key = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
        if (const auto found = byPath.constFind(key); found != byPath.cend()) {
            group[size_t(i)] = *found;
            continue;
        }
        group[size_t(i)] = i;
        std::error_code error;
        const std::filesystem::path native(QFile::encodeName(key).toStdString());
        if (!canonical.isEmpty() && std::filesystem::hard_link_count(native, error) > 1 && !error) {
            for (const qsizetype other : linked) {
                const std::filesystem::path otherPath(QFile::encodeName(paths[other]).toStdString());
                if (std::filesystem::equivalent(native, otherPath, error) && !error) {
                    group[size_t(i)] = group[size_t(other)];
                    break;
                }
            }
            if (group[size_t(i)] == i) linked.push_back(i);
        }
        byPath.insert(key, group[size_t(i)]);
    }
    return group;
}

} // namespace

WriteArguments parseWriteArguments(const QStringList& arguments, const QStringList& valueOptions,
                                   const QStringList& flagOptions) {
    WriteArguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(u"--")) {
            parsed.positional.append(argument);
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        if (argument == u"--help") {
            parsed.help = true;
            continue;
        }
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        if (valueOptions.contains(name)) {
            if (equals >= 0) {
                parsed.values.insert(name, argument.mid(equals + 1));
            } else if (i + 1 < arguments.size()) {
                parsed.values.insert(name, arguments[++i]);
            } else {
                parsed.error = name + QStringLiteral(" needs a value");
            }
        } else if (equals < 0 && flagOptions.contains(argument)) {
            if (!parsed.flags.contains(argument)) parsed.flags.append(argument);
        } else {
            parsed.unknownOptions.append(argument);
            parsed.positional.append(argument);
        }
    }
    return parsed;
}

QString WriteArguments::problem(bool batch) const {
    if (!error.isEmpty()) return error;
    if (!batch) return {};
    if (!unknownOptions.isEmpty()) return u"unknown option '" + unknownOptions.first() + u'\'';
    if (positional.isEmpty()) return QStringLiteral("no files given");
    return {};
}

int usageError(const QString& usage, const QString& reason) {
    printError(reason.isEmpty() ? usage : reason + u'\n' + usage);
    return usageExitCode;
}

void printError(const QString& text) {
    writeText(stderr, QStringLiteral("auralens-cli: ") + text + u'\n');
}

int exitCodeOf(TagWriteResult result) {
    return result == TagWriteBusy ? busyExitCode : int(result);
}

void writeEach(const QStringList& files, bool keepDate, const TagWrite& write,
               const std::function<void(qsizetype, const WriteOutcome&)>& deliver,
               const QString& progressLabel) {
    const std::vector<qsizetype> groups = sameFileGroups(files);
    const auto locks = std::make_unique<std::mutex[]>(size_t(files.size()));
    const auto writeOne = [&](qsizetype i) {
        WriteOutcome outcome;
        if (!representable(files[i])) {
            outcome.result = TagWriteCannotOpen;
            outcome.unrepresentable = true;
            return outcome;
        }
        const std::lock_guard sameFile(locks[size_t(groups[size_t(i)])]);
        const QString path = QFileInfo(files[i]).absoluteFilePath();
        QList<TagBackup::Leftover> leftovers;
        outcome.result = TagBackup::withBackup(
            path, keepDate,
            [&](const QString& backup) { return write(QFile::encodeName(path), QFile::encodeName(backup)); },
            &leftovers);
        for (const auto& leftover : leftovers) {
            const QString line = TagBackup::describe(leftover, Localizer::ui());
            if (!line.isEmpty()) outcome.notes.append(line);
        }
        return outcome;
    };

    forEachInOrder<WriteOutcome>(files.size(), writeOne, deliver, progressLabel);
}

int runWrites(const QStringList& files, bool keepDate, const TagWrite& write) {
    const bool single = files.size() == 1;
    int exitCode = 0;
    qsizetype failed = 0;
    writeEach(files, keepDate, write, [&](qsizetype i, const WriteOutcome& outcome) {
        for (const QString& note : outcome.notes)
            writeText(stderr, note + u'\n');
        if (outcome.result == TagWriteOK) {
            if (!single) writeText(stdout, files[i] + QStringLiteral(": written\n"));
            return;
        }
        ++failed;
        if (exitCode == 0) exitCode = exitCodeOf(outcome.result);
        if (outcome.unrepresentable) {
            printUnrepresentable(files[i]);
            return;
        }
        const auto alert =
            TagWriteAlert::forResult(outcome.result, QFileInfo(files[i]).absoluteFilePath(), Localizer::ui());
        const QString text =
            single ? QString(alert.messageText + u'\n' + alert.informativeText)
                   : QString(files[i] + u": " + alert.messageText + u": " + alert.informativeText);
        writeText(stderr, text + u'\n');
    });
    if (failed > 0 && !single)
        printError(QStringLiteral("%1 of %2 files were not written").arg(failed).arg(files.size()));
    return exitCode;
}

} // namespace auralens::cli
