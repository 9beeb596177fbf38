#include "FileCloneLinux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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
    // close() reports late write errors of some file systems (NFS, full disks).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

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

bool FileCloneLinux::moveBack(const QString& backup, const QString& file) const {
    const QByteArray from = encoded(backup);
    const QByteArray to = encoded(file);
    if (::rename(from.constData(), to.constData()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another volume: the bytes go back into the file itself.
    Descriptor in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    Descriptor out(::open(to.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!in.valid() || !out.valid()) return false;
    if (!copyContents(in.get(), out.get())) return false;
    struct stat status {};
    if (::fstat(in.get(), &status) == 0) {
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(out.get(), times);
    }
    if (!out.close()) return false;
    ::unlink(from.constData());
    return true;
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
