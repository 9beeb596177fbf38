#include "FileCloneLinux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace auralens {

namespace {

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Retries on EINTR; returns false on any other failure.
bool writeFully(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies the rest of `in` into `out` from their current offsets: copy_file_range first (in-kernel,
// reflinks on file systems that offer them), read/write when the kernel refuses it for this pair.
bool copyContents(int in, int out) {
    bool kernel = true;
    for (;;) {
        if (kernel) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0) continue;
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
            kernel = false;
        }
        char buffer[1 << 16];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!writeFully(out, buffer, size_t(n))) return false;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // close() reports late write errors of some file systems (NFS, full disks).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

FileClone::Status statusOf(const struct stat& s) {
    return {quint64(s.st_dev), quint64(s.st_ino), quint64(s.st_nlink), S_ISREG(s.st_mode)};
}

// flock() belongs to the open file description: it is released when the descriptor closes, also
// when the process dies, so a killed writer never leaves a lock behind.
class FlockLock final : public FileClone::Lock {
public:
    explicit FlockLock(int fd) : fd_(fd) {}
    ~FlockLock() override { ::close(fd_); }
    std::optional<FileClone::Status> status() const override {
        struct stat s {};
        if (::fstat(fd_, &s) != 0) return std::nullopt;
        return statusOf(s);
    }

private:
    int fd_;
};

// Takes the lock of an open descriptor, polling while another holds it.
FileClone::LockOutcome lockDescriptor(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileClone::LockOutcome::locked;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return FileClone::LockOutcome::failed;
        if (std::chrono::steady_clock::now() >= deadline) return FileClone::LockOutcome::busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Every extended attribute of `in` onto `out`; ACLs are the "system.posix_acl_*" attributes.
bool copyAttributes(int in, int out) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::flistxattr(in, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        if (size == 0) return true;
        names.resize(size_t(size));
        const ssize_t got = ::flistxattr(in, names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            break;
        }
        if (errno != ERANGE) return false;
    }
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) continue;
            return false;
        }
        value.resize(size_t(size));
        size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0) return false;
        if (::fsetxattr(out, name, value.data(), size_t(size), 0) != 0) return false;
    }
    return true;
}

bool syncDescriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace

FileClone::Outcome FileCloneLinux::clone(const QString& source, const QString& target) const {
    Descriptor in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return Outcome::failed;
    struct stat status {};
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Outcome::failed;
    const QByteArray targetPath = encoded(target);
    Descriptor out(::open(targetPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) return errno == EEXIST ? Outcome::exists : Outcome::failed;
    bool cloned = ::ioctl(out.get(), FICLONE, in.get()) == 0;
    bool ok = cloned || copyContents(in.get(), out.get());
    ok = ok && ::fchmod(out.get(), status.st_mode & 07777) == 0;
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ok = ok && ::futimens(out.get(), times) == 0;
    ok = out.close() && ok;
    if (!ok) {
        // Only what this call created is removed: O_EXCL guarantees the path was new.
        ::unlink(targetPath.constData());
        return Outcome::failed;
    }
    return cloned ? Outcome::cloned : Outcome::copied;
}

FileClone::Replacement FileCloneLinux::copyForReplacement(const QString& source,
                                                          const QString& target) const {
    Replacement result;
    Descriptor in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid()) return result;
    struct stat status {};
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return result;
    const QByteArray targetPath = encoded(target);
    Descriptor out(::open(targetPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) {
        result.outcome = errno == EEXIST ? Outcome::exists : Outcome::failed;
        return result;
    }
    // Locked before anything else can see it, so that a clean-up by another process leaves it alone.
    if (::flock(out.get(), LOCK_EX | LOCK_NB) != 0) {
        ::unlink(targetPath.constData());
        return result;
    }
    const bool cloned = ::ioctl(out.get(), FICLONE, in.get()) == 0;
    bool ok = cloned || copyContents(in.get(), out.get());
    Outcome outcome = cloned ? Outcome::cloned : Outcome::copied;
    if (ok) {
        // The owner first: a change of owner clears set-user-ID bits, which the mode then restores.
        const bool exact = (::fchown(out.get(), status.st_uid, status.st_gid) == 0 ||
                            (status.st_uid == ::geteuid() && status.st_gid == ::getegid())) &&
                           copyAttributes(in.get(), out.get()) &&
                           ::fchmod(out.get(), status.st_mode & 07777) == 0;
        if (!exact) outcome = Outcome::inexact;
    }
    if (!ok || outcome == Outcome::inexact) {
        ::unlink(targetPath.constData());
        result.outcome = ok ? Outcome::inexact : Outcome::failed;
        return result;
    }
    // The copy has to reach the disk before it can replace the file; its writing starts now, while
    // it is edited and checked, so that the flush before the replacement has little left to wait for.
    if (outcome == Outcome::copied) ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    result.outcome = outcome;
    result.lock = std::make_unique<FlockLock>(out.release());
    return result;
}

bool FileCloneLinux::copyBack(const QString& backup, const QString& file) const {
    const QByteArray from = encoded(backup);
    Descriptor in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    Descriptor out(::open(encoded(file).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid() || !out.valid()) return false;
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return false;
    if (!copyContents(in.get(), out.get())) return false;
    if (::ftruncate(out.get(), status.st_size) != 0) return false;
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(out.get(), times);
    if (!syncDescriptor(out.get())) return false;
    if (!out.close()) return false;
    ::unlink(from.constData());
    return true;
}

bool FileCloneLinux::replace(const QString& from, const QString& to) const {
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

bool FileCloneLinux::sync(const QString& path) const {
    Descriptor fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return fd.valid() && syncDescriptor(fd.get());
}

std::optional<FileClone::Status> FileCloneLinux::status(const QString& path) const {
    struct stat s {};
    if (::stat(encoded(path).constData(), &s) != 0) return std::nullopt;
    return statusOf(s);
}

bool FileCloneLinux::canWrite(const QString& file) const {
    return ::faccessat(AT_FDCWD, encoded(file).constData(), W_OK, AT_EACCESS) == 0;
}

bool FileCloneLinux::canCreateIn(const QString& folder) const {
    return ::faccessat(AT_FDCWD, encoded(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

FileClone::Locked FileCloneLinux::lock(const QString& path, std::chrono::milliseconds wait) const {
    Locked result;
    // Non-blocking open: a FIFO planted under the name must not hang the writer.
    Descriptor fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return result;
    struct stat s {};
    if (::fstat(fd.get(), &s) != 0 || !(S_ISREG(s.st_mode) || S_ISDIR(s.st_mode))) return result;
    result.outcome = lockDescriptor(fd.get(), wait);
    if (result.outcome == LockOutcome::locked) result.lock = std::make_unique<FlockLock>(fd.release());
    return result;
}

std::optional<QString> FileCloneLinux::itemReplacementDirectory(const QString& file) const {
    const QString root = replacementRoot();
    if (!QDir().mkpath(root)) return std::nullopt;
    struct stat fileStatus {};
    struct stat rootStatus {};
    const QString folder = QFileInfo(file).absolutePath();
    if (::stat(encoded(folder).constData(), &fileStatus) != 0 ||
        ::stat(encoded(root).constData(), &rootStatus) != 0)
        return std::nullopt;
    if (fileStatus.st_dev != rootStatus.st_dev) return std::nullopt;
    QByteArray pattern = encoded(QDir(root).filePath(QStringLiteral("write-XXXXXX")));
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return QFile::decodeName(pattern);
}

std::optional<FileClone::Timestamp> FileCloneLinux::modificationDate(const QString& path) const {
    struct stat status {};
    if (::stat(encoded(path).constData(), &status) != 0) return std::nullopt;
    return Timestamp{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

bool FileCloneLinux::setModificationDate(const QString& path, Timestamp date) const {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(date.seconds), long(date.nanoseconds)}};
    return ::utimensat(AT_FDCWD, encoded(path).constData(), times, 0) == 0;
}

} // namespace auralens
