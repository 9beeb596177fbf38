#pragma once

#include "tagging/TagWriter.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The exit status part of the --help of set and cover (a literal, so that it joins their texts).
#define AURALENS_WRITE_EXIT_STATUS                                                                           \
    "exit status (with several files: the status of the first file that was not written):\n"                 \
    "  0   written\n"                                                                                        \
    "  1   cannot open the file (missing, not a format Auralens writes, name not valid UTF-8)\n"             \
    "  2   the file is read-only\n"                                                                          \
    "  3   the write failed\n"                                                                               \
    "  4   the write would lose other tags or pictures: the file was left as it was\n"                       \
    "  64  wrong arguments\n"

namespace auralens::cli {

// Exit codes of `set` and `cover` beyond the tag writer's own results (0–4).
inline constexpr int usageExitCode = 64;
inline constexpr int inputExitCode = 66;
// Another write to the same file ran for longer than a writer waits; trying again later may work.
inline constexpr int busyExitCode = 75;

// The arguments of `set` and `cover`: options before a "--", everything else in order.
struct WriteArguments {
    QStringList positional;         // including unknown "--…" arguments, for the one-file forms
    QStringList unknownOptions;     // "--…" arguments before "--" that are no option of the command
    QHash<QString, QString> values; // "--name VALUE" or "--name=VALUE" (the last one wins)
    QStringList flags;              // flags given, e.g. "--keep-date"
    QString error;                  // an option that lacks its value
    bool help = false;              // "--help" among the options (not as an option's value)

    // Why the arguments cannot be used (an option without its value; for a batch form also an unknown
    // option or no files), empty when they can.
    QString problem(bool batch) const;
};
WriteArguments parseWriteArguments(const QStringList& arguments, const QStringList& valueOptions,
                                   const QStringList& flagOptions);

using TagWrite = std::function<TagWriteResult(const QByteArray& path, const QByteArray& backupPath)>;

// Writes every file through the same backup workflow as the application: one verified write per file,
// on a thread per core, files that are one file on disk never at the same time. One file: its alert
// on standard error when it fails, the result as the exit code. Several: "PATH: written" on standard
// output or "PATH: alert" on standard error for each, in argument order, progress on a terminal's
// standard error, and the result of the first file that failed (0 when none did) as the exit code;
// busyExitCode for a file another writer held for too long. Leftovers of interrupted earlier writes are
// reported.
int runWrites(const QStringList& files, bool keepDate, const TagWrite& write);

// What became of one file's write.
struct WriteOutcome {
    TagWriteResult result = TagWriteOK;
    bool unrepresentable = false; // the name is not valid UTF-8: nothing was tried
    QStringList notes;            // what became of leftovers of interrupted earlier writes
};
// The writes of runWrites without its output: each outcome goes to `deliver` in argument order, with
// progress (under `progressLabel`) on a terminal meanwhile.
void writeEach(const QStringList& files, bool keepDate, const TagWrite& write,
               const std::function<void(qsizetype, const WriteOutcome&)>& deliver,
               const QString& progressLabel = {});
// The exit code of a write's result: the result itself, busyExitCode for a file held too long.
int exitCodeOf(TagWriteResult result);

void printError(const QString& text);

// Prints the reason (if any) and the usage text to standard error; returns usageExitCode.
int usageError(const QString& usage, const QString& reason = {});

} // namespace auralens::cli
