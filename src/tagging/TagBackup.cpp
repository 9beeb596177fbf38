#include "TagBackup.h"

#include "WriteTransaction.h"
#include "platform/FileClone.h"
#include "support/Localizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <variant>

namespace auralens::TagBackup {

namespace {

using Journal = WriteTransaction::Journal;
using JournalState = WriteTransaction::JournalState;

bool sameBytes(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        first.size() != second.size())
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!first.atEnd()) {
        if (first.read(chunk) != second.read(chunk)) return false;
    }
    return true;
}

void removeJournals(const QString& backup) {
    for (const JournalState state : {JournalState::preparing, JournalState::saving, JournalState::done})
        QFile::remove(WriteTransaction::journalPath(backup, state));
}

// One backup (with or without its journal) of `target`, a resolved path whose write lock is held.
void resolveBackup(const QString& backup, const QString& target, QList<Leftover>& found) {
    const auto files = FileClone::current();
    const std::optional<Journal> journal = WriteTransaction::readJournal(backup);
    const bool present = QFileInfo::exists(backup);
    if (!journal) {
        if (!present) return;
        // Left by a write that kept no journal: nothing tells whether the file was finished, so the
        // copy goes only when it says nothing the file does not.
        if (!target.isEmpty() && sameBytes(backup, target)) {
            QFile::remove(backup);
            found.append({Leftover::Action::removed, target, backup});
        } else {
            found.append({Leftover::Action::kept, target, backup});
        }
        return;
    }
    const QString file = journal->target.isEmpty() ? target : journal->target;
    switch (journal->state) {
    case JournalState::preparing: // the save never started: the file is untouched
    case JournalState::done:      // the file was verified: it is the one to keep
        if (present) QFile::remove(backup);
        removeJournals(backup);
        if (present) found.append({Leftover::Action::removed, file, backup});
        return;
    case JournalState::saving: {
        if (!present) {
            removeJournals(backup);
            return;
        }
        // The save was interrupted: the file cannot be trusted and the backup is complete. It goes
        // back only into the very file it was taken from.
        const auto now = files->status(file);
        if (now && now->sameFile(journal->identity) && files->copyBack(backup, file)) {
            removeJournals(backup);
            found.append({Leftover::Action::restored, file, backup});
        } else {
            found.append({Leftover::Action::kept, file, backup});
        }
        return;
    }
    }
}

QStringList workFolders() {
    const QDir root(FileClone::replacementRoot());
    QStringList folders;
    for (const QString& name :
         root.entryList({QStringLiteral("write-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        folders.append(root.filePath(name));
    return folders;
}

// The backups in a work folder: every file that is not a journal.
QStringList backupsIn(const QString& folder) {
    QStringList backups;
    QStringList journals;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        bool journal = false;
        for (const JournalState state : {JournalState::preparing, JournalState::saving, JournalState::done}) {
            const QString suffix = WriteTransaction::journalPath(QString(), state);
            if (name.endsWith(suffix)) {
                journal = true;
                const QString backup = dir.filePath(name.chopped(suffix.size()));
                if (!journals.contains(backup)) journals.append(backup);
            }
        }
        if (!journal) backups.append(dir.filePath(name));
    }
    // A journal whose backup is gone still has to be cleared.
    for (const QString& backup : journals)
        if (!backups.contains(backup)) backups.append(backup);
    return backups;
}

// Removes a work folder once nothing is left in it.
void removeIfEmpty(const QString& folder) {
    QDir dir(folder);
    if (dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) dir.rmdir(folder);
}

} // namespace

QString hiddenBackupPath(const QString& file) {
    const QFileInfo info(file);
    return info.dir().filePath(u'.' + info.fileName() + u".auralens-backup");
}

TagWriteResult recover(const QString& file, QList<Leftover>& found) {
    const auto files = FileClone::current();
    auto locked = WriteTransaction::lockTarget(file, WriteTransaction::lockWait());
    if (auto* failure = std::get_if<TagWriteResult>(&locked))
        return *failure == TagWriteBusy ? TagWriteBusy : TagWriteOK;
    const QString target = std::get<WriteTransaction::TargetLock>(locked).target;
    const QDir folder = QFileInfo(target).dir();

    // Working copies are never the only copy of anything: the file is replaced only by a complete
    // one. Those of other files' running writes stay: such a write holds its file's lock from before
    // it creates the copy until the copy is gone, while the copy's own lock comes only a moment after
    // the copy was created — a sweep in that moment must not take the copy away.
    const QString own = QFileInfo(target).fileName();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!WriteTransaction::isWorkingCopyName(name)) continue;
        const QString owner = WriteTransaction::workingCopyOwner(name);
        if (owner != own && QFileInfo::exists(folder.filePath(owner)) &&
            files->lock(folder.filePath(owner), std::chrono::milliseconds(0)).outcome !=
                FileClone::LockOutcome::locked)
            continue;
        const QString path = folder.filePath(name);
        const auto held = files->lock(path, std::chrono::milliseconds(0));
        if (held.outcome != FileClone::LockOutcome::locked) continue;
        if (QFile::remove(path)) found.append({Leftover::Action::removed, target, path});
    }

    QStringList hidden{hiddenBackupPath(target)};
    if (QFileInfo(file).absoluteFilePath() != target)
        hidden.append(hiddenBackupPath(QFileInfo(file).absoluteFilePath()));
    for (const QString& backup : hidden)
        resolveBackup(backup, target, found);

    for (const QString& work : workFolders()) {
        const auto busy = files->lock(work, std::chrono::milliseconds(0));
        if (busy.outcome != FileClone::LockOutcome::locked) continue;
        for (const QString& backup : backupsIn(work)) {
            const auto journal = WriteTransaction::readJournal(backup);
            if (!journal || journal->target != target) continue;
            resolveBackup(backup, target, found);
        }
        // Also the empty folder of a writer that died before it needed a backup.
        removeIfEmpty(work);
    }
    return TagWriteOK;
}

QList<Leftover> recoverLeftovers() {
    const auto files = FileClone::current();
    QList<Leftover> found;
    for (const QString& work : workFolders()) {
        const auto inUse = files->lock(work, std::chrono::milliseconds(0));
        if (inUse.outcome != FileClone::LockOutcome::locked) continue;
        for (const QString& backup : backupsIn(work)) {
            const auto journal = WriteTransaction::readJournal(backup);
            if (!journal) {
                // Nothing names the file it was taken from: it stays where the user is told it is.
                found.append({Leftover::Action::kept, QString(), backup});
                continue;
            }
            auto locked = WriteTransaction::lockTarget(journal->target, std::chrono::milliseconds(0));
            if (std::holds_alternative<TagWriteResult>(locked)) {
                if (std::get<TagWriteResult>(locked) == TagWriteBusy) continue;
                // The file is gone: the backup may be all that is left of it.
                resolveBackup(backup, QString(), found);
                continue;
            }
            resolveBackup(backup, std::get<WriteTransaction::TargetLock>(locked).target, found);
        }
        removeIfEmpty(work);
    }
    return found;
}

QString describe(const Leftover& leftover, const Localizer& localizer) {
    switch (leftover.action) {
    case Leftover::Action::removed:
        return {};
    case Leftover::Action::restored:
        return localizer.format(L10N("An interrupted write had left \"%@\" incomplete; it was put back as it "
                                     "was before that write.",
                                     "%@ is the path of an audio file"),
                                {leftover.file});
    case Leftover::Action::kept:
        if (leftover.file.isEmpty())
            return localizer.format(
                L10N("An interrupted write left a copy of an audio file at \"%@\"; it was kept in case it is "
                     "the only intact copy.",
                     "%@ is the path of the copy"),
                {leftover.copy});
        return localizer.format(
            L10N("An interrupted write to \"%@\" left a copy at \"%@\" that may be the only intact one; it "
                 "was "
                 "kept. Compare it with the file and delete the one you do not need.",
                 "The first %@ is the path of the audio file, the second the path of the copy"),
            {leftover.file, leftover.copy});
    }
    return {};
}

TagWriteResult withBackup(const QString& file, bool keepingDate,
                          const std::function<TagWriteResult(const QString& backupPath)>& body,
                          QList<Leftover>* found) {
    QList<Leftover> leftovers;
    if (recover(file, leftovers) == TagWriteBusy) return TagWriteBusy;
    if (found) *found = leftovers;

    const auto files = FileClone::current();
    const QString target = QFileInfo(file).exists() ? QFileInfo(file).canonicalFilePath() : file;
    const std::optional<QString> directory = files->itemReplacementDirectory(target);
    // Held while the folder is in use, so that a clean-up by another process leaves it alone.
    const auto inUse =
        directory ? files->lock(*directory, std::chrono::milliseconds(0)) : FileClone::Locked{};
    const QString backup =
        directory ? QDir(*directory).filePath(QFileInfo(target).fileName()) : hiddenBackupPath(target);
    const auto date = files->modificationDate(target);

    // A backup already lying there is what an interrupted earlier write left and recovery kept: it
    // may be the only intact copy of the file, so it stays.
    const QFileInfo existing(backup);
    const bool stale = existing.exists() || existing.isSymLink();

    const TagWriteResult result = body(backup);

    if (result == TagWriteOK && keepingDate && date) files->setModificationDate(target, *date);
    if (!stale && !WriteTransaction::readJournal(backup)) QFile::remove(backup);
    if (directory && !WriteTransaction::readJournal(backup)) QDir(*directory).removeRecursively();
    return result;
}

} // namespace auralens::TagBackup
