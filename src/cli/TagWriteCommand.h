#pragma once

#include "tagging/TagWriter.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace auralens::cli {

// Exit codes of `set` and `cover` beyond the tag writer's own results (0–4).
inline constexpr int usageExitCode = 64;
inline constexpr int inputExitCode = 66;
// Another write to the same file ran for longer than a writer waits; trying again later may work.
inline constexpr int busyExitCode = 75;

// Takes "--keep-date" out of the arguments; returns whether it was there.
bool takeKeepDate(QStringList& arguments);

// Runs one write through the same backup workflow as the application, prints what became of the
// leftovers of interrupted earlier writes and the alert of a failure to standard error, and returns
// the result as the exit code (busyExitCode for a file another writer holds).
int runWrite(
    const QString& file, bool keepDate,
    const std::function<TagWriteResult(const QByteArray& path, const QByteArray& backupPath)>& write);

void printError(const QString& text);

} // namespace auralens::cli
