#pragma once

#include "TagWriter.h"
#include "platform/FileClone.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace auralens {

// The life of one write around the in-memory edit. The file is never changed in place when that can
// be avoided: the edit goes into a copy beside the file (same folder as the file a link points to,
// created exclusively, with the file's owner, mode, extended attributes and ACLs), which is verified,
// flushed and renamed over the file. A kill at any moment leaves the untouched file or the complete
// new one, plus at most a copy whose name the next write recognises.
//
// A file with several hard links, or in a folder where nothing can be created, keeps its inode: it is
// written in place after a backup, and a journal beside the backup tells the next write whether the
// file can be trusted or the backup must go back.
//
// Every writer of this program holds the file's advisory lock from the start to the end of the
// transaction, so a second writer waits and then works on the new version.
class WriteTransaction {
public:
    // How long a writer waits for another one before it gives up with TagWriteBusy.
    static std::chrono::milliseconds lockWait();

    // Resolves links, takes the lock and makes the working copy. `backupPath` is only used for an
    // in-place write. Fails with TagWriteCannotOpen, TagWriteBusy or TagWriteFailed.
    static std::variant<WriteTransaction, TagWriteResult> begin(const QString& path,
                                                                const std::optional<QString>& backupPath);

    WriteTransaction(WriteTransaction&&) noexcept;
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    ~WriteTransaction(); // an open transaction rolls back

    // The file the edit opens and saves: the working copy, or the file itself in place.
    QString workingPath() const { return working_; }
    QString target() const { return target_; }
    bool inPlace() const { return inPlace_; }

    // Before the save. In place: the backup and its journal (TagWriteFailed when it cannot be made).
    TagWriteResult prepareSave();
    // After the save: a test can stop here.
    void saved();
    // After the verification: the new version takes the file's place (TagWriteFailed when it
    // cannot; the file is then as it was).
    TagWriteResult commit();
    // After a failed save or check: the file is as it was.
    void rollback();

    // The lock of a file, taken the way every writer takes it: on the file the path resolves to at
    // the moment the lock is held (a writer that replaced the file meanwhile is noticed).
    struct TargetLock {
        QString target; // the resolved path
        std::unique_ptr<FileClone::Lock> lock;
    };
    static std::variant<TargetLock, TagWriteResult> lockTarget(const QString& path,
                                                               std::chrono::milliseconds wait);

    // Names of working copies: ".NAME.XXXXXX.auralens-new.EXT", shortened to fit the file system.
    static QString workingCopyName(const QString& fileName, const QString& random);
    static bool isWorkingCopyName(const QString& fileName);
    // The name of the file a working copy was made for ("song.mp3" for ".song.mp3.Ab12Cd.auralens-new.mp3");
    // a shortened name gives a name that may not exist.
    static QString workingCopyOwner(const QString& fileName);

    // The journal of an in-place write sits beside its backup: "BACKUP.preparing" while the backup
    // is made (the file is untouched), "BACKUP.saving" from the save on (the file cannot be trusted),
    // "BACKUP.done" once the file was verified. It holds the resolved file and its identity.
    enum class JournalState { preparing, saving, done };
    struct Journal {
        JournalState state = JournalState::preparing;
        QString target;
        FileClone::Status identity;
        QString path; // of the journal file itself
    };
    static QString journalPath(const QString& backup, JournalState state);
    static std::optional<Journal> readJournal(const QString& backup);

private:
    WriteTransaction() = default;
    void stage(const char* name) const;
    bool writeJournal(JournalState state);
    bool moveJournal(JournalState from, JournalState to);

    std::shared_ptr<const FileClone> files_;
    QString target_;
    QString working_;
    std::optional<QString> backup_;
    FileClone::Status identity_;
    std::unique_ptr<FileClone::Lock> lock_;
    std::unique_ptr<FileClone::Lock> workingLock_;
    bool inPlace_ = false;
    bool backedUp_ = false;
    bool open_ = true;
};

} // namespace auralens
