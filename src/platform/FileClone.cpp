#include "FileClone.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace auralens {

namespace {

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool copyBytes(QFile& in, QFile& out) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.write(buffer.constData(), n) != n) return false;
    }
}

class PortableLock final : public FileClone::Lock {
public:
    explicit PortableLock(std::unique_ptr<QLockFile> file) : file_(std::move(file)) {}

private:
    std::unique_ptr<QLockFile> file_;
};

// Qt and the standard library only: byte copy, no cloning, volumes compared by their mount point,
// locks as lock files in the cache folder (one per path), no way to reproduce owners or extended
// attributes (so every write keeps the file's inode) and no flush to the disk.
class PortableFileClone final : public FileClone {
public:
    Outcome clone(const QString& source, const QString& target) const override {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) return Outcome::failed;
        QFile out(target);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) return Outcome::exists;
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QFileInfo::exists(target) ? Outcome::exists : Outcome::failed;
        bool ok = copyBytes(in, out) && out.flush();
        ok = ok && out.setPermissions(in.permissions());
        out.setFileTime(QFileInfo(source).lastRead(), QFileDevice::FileAccessTime);
        out.close();
        ok = ok && out.error() == QFileDevice::NoError;
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(fsPath(source), error);
        ok = ok && !error;
        if (ok) std::filesystem::last_write_time(fsPath(target), modified, error);
        ok = ok && !error;
        if (!ok) {
            QFile::remove(target);
            return Outcome::failed;
        }
        return Outcome::copied;
    }

    std::optional<QString> itemReplacementDirectory(const QString& file) const override {
        const QString root = replacementRoot();
        if (!QDir().mkpath(root)) return std::nullopt;
        const QStorageInfo fileVolume(QFileInfo(file).absolutePath());
        const QStorageInfo rootVolume(root);
        if (!fileVolume.isValid() || !rootVolume.isValid() ||
            fileVolume.rootPath() != rootVolume.rootPath() || fileVolume.device() != rootVolume.device())
            return std::nullopt;
        QTemporaryDir dir(QDir(root).filePath(QStringLiteral("write-XXXXXX")));
        if (!dir.isValid()) return std::nullopt;
        dir.setAutoRemove(false);
        return dir.path();
    }

    // Nanoseconds where the file system keeps them (QFileInfo stops at milliseconds).
    std::optional<Timestamp> modificationDate(const QString& path) const override {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(fsPath(path), error);
        if (error) return std::nullopt;
        const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
        return Timestamp{seconds.count(),
                         std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
    }

    bool setModificationDate(const QString& path, Timestamp date) const override {
        const std::chrono::sys_time<std::chrono::nanoseconds> when{
            std::chrono::seconds(date.seconds) + std::chrono::nanoseconds(date.nanoseconds)};
        std::error_code error;
        std::filesystem::last_write_time(fsPath(path), std::chrono::file_clock::from_sys(when), error);
        return !error;
    }

    std::optional<Status> status(const QString& path) const override {
        std::error_code error;
        const auto kind = std::filesystem::status(fsPath(path), error);
        if (error || !std::filesystem::exists(kind)) return std::nullopt;
        Status status;
        status.regular = std::filesystem::is_regular_file(kind);
        status.links = std::filesystem::hard_link_count(fsPath(path), error);
        return status;
    }

    bool canWrite(const QString& file) const override { return QFileInfo(file).isWritable(); }
    bool canCreateIn(const QString& folder) const override { return QFileInfo(folder).isWritable(); }

    Locked lock(const QString& path, std::chrono::milliseconds wait) const override {
        Locked result;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QString folder = QDir(replacementRoot()).filePath(QStringLiteral("locks"));
        if (canonical.isEmpty() || !QDir().mkpath(folder)) return result;
        const QByteArray key = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
        auto file = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(key)));
        file->setStaleLockTime(0);
        if (!file->tryLock(int(wait.count()))) {
            result.outcome =
                file->error() == QLockFile::LockFailedError ? LockOutcome::busy : LockOutcome::failed;
            return result;
        }
        result.outcome = LockOutcome::locked;
        result.lock = std::make_unique<PortableLock>(std::move(file));
        return result;
    }

    Replacement copyForReplacement(const QString&, const QString&) const override {
        return {Outcome::inexact, nullptr};
    }

    bool copyBack(const QString& backup, const QString& file) const override {
        QFile in(backup);
        QFile out(file);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
            return false;
        if (!copyBytes(in, out) || !out.resize(in.size()) || !out.flush()) return false;
        out.close();
        if (out.error() != QFileDevice::NoError) return false;
        QFile::remove(backup);
        return true;
    }

    bool replace(const QString& from, const QString& to) const override {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }

    bool sync(const QString&) const override { return true; }
};

QMutex& installLock() {
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<const FileClone>& installed() {
    static std::shared_ptr<const FileClone> implementation = FileClone::portable();
    return implementation;
}

} // namespace

std::shared_ptr<const FileClone> FileClone::portable() {
    static const auto implementation = std::make_shared<const PortableFileClone>();
    return implementation;
}

std::shared_ptr<const FileClone> FileClone::current() {
    QMutexLocker locker(&installLock());
    return installed();
}

void FileClone::install(std::shared_ptr<const FileClone> implementation) {
    QMutexLocker locker(&installLock());
    installed() = implementation ? std::move(implementation) : portable();
}

QString FileClone::replacementRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("auralens"));
}

} // namespace auralens
