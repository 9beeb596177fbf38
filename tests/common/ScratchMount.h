#pragma once

// Fault injection for file-writing tests: a small tmpfs that fills up, a read-only bind mount, an
// immutable file. All need root; without it they report unavailable and the test skips. Every
// mount and flag is undone when the object goes away.

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace auralens::test {

inline bool runningAsRoot() {
    static const bool root =
        run(QStringLiteral("id"), {QStringLiteral("-u")}).standardOutput.trimmed() == "0";
    return root;
}

class ScratchMount {
public:
    // A tmpfs of `kibibytes` KiB.
    static ScratchMount tmpfs(int kibibytes) {
        ScratchMount m;
        if (!runningAsRoot()) return m;
        m.path_ = freshFolder(QStringLiteral("tmpfs"));
        m.mounted_ = run(QStringLiteral("mount"),
                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                          QStringLiteral("size=%1k").arg(kibibytes), QStringLiteral("tmpfs"), m.path_})
                         .ok();
        return m;
    }

    // `source` (a folder) seen read-only at a new path.
    static ScratchMount readOnlyView(const QString& source) {
        ScratchMount m;
        if (!runningAsRoot()) return m;
        m.path_ = freshFolder(QStringLiteral("readonly"));
        m.mounted_ = run(QStringLiteral("mount"), {QStringLiteral("--bind"), source, m.path_}).ok();
        if (m.mounted_ &&
            !run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), m.path_})
                 .ok())
            m.unmount();
        return m;
    }

    ScratchMount(ScratchMount&& other) noexcept : path_(other.path_), mounted_(other.mounted_) {
        other.mounted_ = false;
    }
    ScratchMount& operator=(ScratchMount&&) = delete;
    ~ScratchMount() { unmount(); }

    bool available() const { return mounted_; }
    QString path() const { return path_; }
    QString filePath(const QString& name) const { return QDir(path_).filePath(name); }

private:
    ScratchMount() = default;
    static QString freshFolder(const QString& stem) {
        static int count = 0;
        const QString dir =
            QDir(scratchDirectory()).filePath(QStringLiteral("mount-%1-%2").arg(stem).arg(++count));
        QDir().mkpath(dir);
        return dir;
    }
    void unmount() {
        if (mounted_) run(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
        mounted_ = false;
    }

    QString path_;
    bool mounted_ = false;
};

// `chattr +i` on a file for the lifetime of the object: not even root can write it.
class ImmutableFile {
public:
    explicit ImmutableFile(QString path) : path_(std::move(path)) {
        if (runningAsRoot()) set_ = run(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}).ok();
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    ~ImmutableFile() {
        if (set_) run(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
    }
    bool available() const { return set_; }

private:
    QString path_;
    bool set_ = false;
};

} // namespace auralens::test
