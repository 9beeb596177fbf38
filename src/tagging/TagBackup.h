#pragma once

#include "TagWriter.h"

#include <QList>
#include <QString>

#include <functional>

namespace auralens {

class Localizer;

namespace TagBackup {

// What an interrupted earlier write left behind, and what was done with it.
struct Leftover {
    enum class Action {
        removed,  // not needed: the file itself is complete (an unused copy, a finished write's backup)
        restored, // the file could not be trusted; the intact copy was put back into it
        kept,     // may be the only intact copy of the file and nothing decides it: left for the user
    };
    Action action = Action::removed;
    QString file; // the audio file it belongs to; empty when no longer known
    QString copy; // where it lies (kept) or lay
};

// Where a write keeps the backup of `file` when no item-replacement folder is available: the
// hidden ".NAME.auralens-backup" beside it.
QString hiddenBackupPath(const QString& file);

// Runs one write (`body`, given the backup path to pass to the tag writer) with a fresh backup
// location: the file's name inside a new item-replacement folder on the file's volume, else the
// hidden file beside it. Before the body, the leftovers of interrupted writes to the file are
// recovered (`found`, when given, receives them). When `keepingDate` is set and the write succeeded,
// the file gets its old modification date back. Whatever the body leaves behind at the backup
// location is removed.
TagWriteResult withBackup(const QString& file, bool keepingDate,
                          const std::function<TagWriteResult(const QString& backupPath)>& body,
                          QList<Leftover>* found = nullptr);

// The leftovers of interrupted writes to `file`: unused working copies in its folder, and backups
// (beside it or in the cache folder) with their journals. A file that a finished write verified is
// never replaced by a leftover; a backup of a write interrupted during the save is put back; a
// backup whose story is unknown is kept unless it equals the file. Takes the file's write lock
// (waiting like a writer); TagWriteBusy when another writer holds it, else TagWriteOK.
TagWriteResult recover(const QString& file, QList<Leftover>& found);

// The application calls this once at start: every work folder in the cache that no running writer
// uses is recovered as above and removed once empty; a backup whose file is not known is kept and
// reported.
QList<Leftover> recoverLeftovers();

// One line for the user about a leftover that was put back or kept (empty for a removed one).
QString describe(const Leftover& leftover, const Localizer& localizer);

} // namespace TagBackup

} // namespace auralens
