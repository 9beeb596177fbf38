#include "WriteTransaction.h"

#include "TagWriterTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>

namespace auralens {

namespace {

// A file system allows 255 bytes per name.
constexpr qsizetype nameLimit = 255;
const QLatin1String workingMark(".auralens-new");

QMutex& testingLock() {
    static QMutex mutex;
    return mutex;
}
std::function<void(const char*)>& stageHook() {
    static std::function<void(const char*)> hook;
    return hook;
}
std::atomic<qint64>& waitOverride() {
    static std::atomic<qint64> ms{-1};
    return ms;
}

QString randomText() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return text;
}

const char* stateName(WriteTransaction::JournalState state) {
    switch (state) {
    case WriteTransaction::JournalState::preparing:
        return ".preparing";
    case WriteTransaction::JournalState::saving:
        return ".saving";
    case WriteTransaction::JournalState::done:
        return ".done";
    }
    return "";
}

} // namespace

namespace TagWriterTesting {
void setStageHook(std::function<void(const char* stage)> hook) {
    QMutexLocker locker(&testingLock());
    stageHook() = std::move(hook);
}
void setLockWait(std::optional<std::chrono::milliseconds> wait) {
    waitOverride() = wait ? wait->count() : -1;
}
} // namespace TagWriterTesting

std::chrono::milliseconds WriteTransaction::lockWait() {
    const qint64 override = waitOverride();
    return override >= 0 ? std::chrono::milliseconds(override) : std::chrono::milliseconds(10000);
}

void WriteTransaction::stage(const char* name) const {
    QMutexLocker locker(&testingLock());
    if (stageHook()) stageHook()(name);
}

QString WriteTransaction::workingCopyName(const QString& fileName, const QString& random) {
    const QString suffix = QFileInfo(fileName).suffix();
    const QString tail = u'.' + random + workingMark + (suffix.isEmpty() ? QString() : u'.' + suffix);
    QString stem = fileName;
    // Shortened at whole characters; the name still says what it is.
    while (!stem.isEmpty() && QFile::encodeName(u'.' + stem + tail).size() > nameLimit) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
    }
    return u'.' + stem + tail;
}

bool WriteTransaction::isWorkingCopyName(const QString& fileName) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\..*\\.[A-Za-z0-9]{6}\\.auralens-new(\\.[^.]*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(fileName).hasMatch();
}

QString WriteTransaction::workingCopyOwner(const QString& fileName) {
    if (!isWorkingCopyName(fileName)) return {};
    const qsizetype mark = fileName.lastIndexOf(workingMark);
    // Before the mark: "." + name + "." + six random characters.
    return fileName.mid(1, mark - 1 - 7);
}

QString WriteTransaction::journalPath(const QString& backup, JournalState state) {
    return backup + QLatin1String(stateName(state));
}

std::optional<WriteTransaction::Journal> WriteTransaction::readJournal(const QString& backup) {
    for (const JournalState state : {JournalState::done, JournalState::saving, JournalState::preparing}) {
        QFile file(journalPath(backup, state));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The path as raw bytes on the first line (any name the file system allows), then the identity.
        const QList<QByteArray> lines = file.readAll().split('\n');
        Journal journal;
        journal.state = state;
        journal.path = file.fileName();
        if (lines.size() >= 3) {
            journal.target = QFile::decodeName(lines[0]);
            journal.identity.device = lines[1].toULongLong();
            journal.identity.inode = lines[2].toULongLong();
        }
        return journal;
    }
    return std::nullopt;
}

bool WriteTransaction::writeJournal(JournalState state) {
    QFile file(journalPath(*backup_, state));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    const QByteArray text = QFile::encodeName(target_) + '\n' + QByteArray::number(identity_.device) + '\n' +
                            QByteArray::number(identity_.inode) + '\n';
    const bool ok = file.write(text) == text.size() && file.flush();
    file.close();
    return ok && files_->sync(file.fileName());
}

bool WriteTransaction::moveJournal(JournalState from, JournalState to) {
    return files_->replace(journalPath(*backup_, from), journalPath(*backup_, to)) &&
           files_->sync(QFileInfo(*backup_).absolutePath());
}

std::variant<WriteTransaction::TargetLock, TagWriteResult>
WriteTransaction::lockTarget(const QString& path, std::chrono::milliseconds wait) {
    const auto files = FileClone::current();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // A writer that finishes replaces the file: the lock it held then belongs to a name that is
    // gone, and the lock is taken again on the new file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = QFileInfo(path).canonicalFilePath();
        if (target.isEmpty()) return TagWriteCannotOpen;
        const auto left =
            std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now()));
        FileClone::Locked locked = files->lock(target, left);
        if (locked.outcome == FileClone::LockOutcome::busy) return TagWriteBusy;
        if (locked.outcome != FileClone::LockOutcome::locked) return TagWriteCannotOpen;
        const auto held = locked.lock->status();
        const auto now = files->status(target);
        if (!held || (now && held->sameFile(*now) && QFileInfo(path).canonicalFilePath() == target))
            return TargetLock{target, std::move(locked.lock)};
    }
    return TagWriteBusy;
}

std::variant<WriteTransaction, TagWriteResult>
WriteTransaction::begin(const QString& path, const std::optional<QString>& backupPath) {
    WriteTransaction t;
    t.files_ = FileClone::current();
    auto locked = lockTarget(path, lockWait());
    if (auto* failure = std::get_if<TagWriteResult>(&locked)) return *failure;
    auto& held = std::get<TargetLock>(locked);
    t.target_ = held.target;
    t.lock_ = std::move(held.lock);
    t.backup_ = backupPath;
    const auto status = t.files_->status(t.target_);
    if (!status || !status->regular) return TagWriteCannotOpen;
    t.identity_ = *status;
    t.stage("locked");

    const QFileInfo info(t.target_);
    const QString folder = info.absolutePath();
    // Several names share this file's inode, or nothing can be created beside it: only an in-place
    // write keeps the file what it is.
    t.inPlace_ = status->links > 1 || !t.files_->canCreateIn(folder);
    for (int attempt = 0; !t.inPlace_ && attempt < 20; ++attempt) {
        const QString copy = QDir(folder).filePath(workingCopyName(info.fileName(), randomText()));
        FileClone::Replacement made = t.files_->copyForReplacement(t.target_, copy);
        switch (made.outcome) {
        case FileClone::Outcome::cloned:
        case FileClone::Outcome::copied:
            t.working_ = copy;
            t.workingLock_ = std::move(made.lock);
            t.stage("copied");
            return t;
        case FileClone::Outcome::exists:
            continue;
        case FileClone::Outcome::inexact:
            t.inPlace_ = true;
            break;
        case FileClone::Outcome::failed:
            return TagWriteFailed;
        }
    }
    if (!t.inPlace_) return TagWriteFailed;
    t.working_ = t.target_;
    return t;
}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : files_(std::move(other.files_)), target_(std::move(other.target_)), working_(std::move(other.working_)),
      backup_(std::move(other.backup_)), identity_(other.identity_), lock_(std::move(other.lock_)),
      workingLock_(std::move(other.workingLock_)), inPlace_(other.inPlace_), backedUp_(other.backedUp_),
      open_(other.open_) {
    other.open_ = false;
}

WriteTransaction::~WriteTransaction() {
    if (open_) rollback();
}

TagWriteResult WriteTransaction::prepareSave() {
    if (!inPlace_ || !backup_) return TagWriteOK;
    // The journal first: whatever exists of the backup before the journal says "saving" is only a
    // copy of a file that has not been touched.
    if (!writeJournal(JournalState::preparing)) return TagWriteFailed;
    const auto outcome = files_->clone(target_, *backup_);
    if (outcome != FileClone::Outcome::cloned && outcome != FileClone::Outcome::copied) {
        QFile::remove(journalPath(*backup_, JournalState::preparing));
        return TagWriteFailed;
    }
    if (!files_->sync(*backup_) || !moveJournal(JournalState::preparing, JournalState::saving)) {
        QFile::remove(*backup_);
        QFile::remove(journalPath(*backup_, JournalState::preparing));
        return TagWriteFailed;
    }
    backedUp_ = true;
    stage("backedUp");
    return TagWriteOK;
}

void WriteTransaction::saved() {
    stage("saved");
}

TagWriteResult WriteTransaction::commit() {
    stage("verified");
    if (inPlace_) {
        if (!files_->sync(target_)) {
            rollback();
            return TagWriteFailed;
        }
        open_ = false;
        if (backedUp_) {
            // Marked done before the backup goes: from here on the file is the one to keep.
            moveJournal(JournalState::saving, JournalState::done);
            stage("journalDone");
            QFile::remove(*backup_);
            QFile::remove(journalPath(*backup_, JournalState::done));
        }
        stage("committed");
        return TagWriteOK;
    }
    if (!files_->sync(working_)) {
        rollback();
        return TagWriteFailed;
    }
    stage("synced");
    if (!files_->replace(working_, target_)) {
        rollback();
        return TagWriteFailed;
    }
    open_ = false;
    stage("replaced");
    files_->sync(QFileInfo(target_).absolutePath());
    stage("committed");
    return TagWriteOK;
}

void WriteTransaction::rollback() {
    if (!open_) return;
    open_ = false;
    if (!inPlace_) {
        QFile::remove(working_);
        return;
    }
    if (backedUp_ && files_->copyBack(*backup_, target_))
        QFile::remove(journalPath(*backup_, JournalState::saving));
    // A backup that could not be put back stays with its journal: the next write puts it back.
}

} // namespace auralens
