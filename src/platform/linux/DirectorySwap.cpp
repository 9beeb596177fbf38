#include "DirectorySwap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace auralens::swap {

namespace fs = std::filesystem;

namespace {

const std::string magic = "auralens-swap 1";

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};

Identity identity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

bool same(const Identity& a, dev_t device, ino_t inode) {
    return a.exists && a.device == device && a.inode == inode;
}

std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().native();
}
std::string nameOf(const std::string& path) {
    return fs::path(path).filename().native();
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void removeAll(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string errorText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Written in full to a temporary name, flushed, then renamed: a journal is complete or absent.
std::string writeJournal(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errorText("cannot write the journal", errno);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            return errorText("cannot write the journal", error);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return errorText("cannot write the journal", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return errorText("cannot write the journal", error);
    }
    syncFolder(parentOf(path));
    return {};
}

void forget(const std::string& journal) {
    ::unlink(journal.c_str());
    syncFolder(parentOf(journal));
}

std::string asideName(const std::string& name) {
    return "." + name + "-old";
}

// A name the journal may use: one hidden path component.
bool plainHiddenName(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void step(const Options& options, std::string_view name) {
    if (options.beforeStep) options.beforeStep(name);
}

} // namespace

std::string journalPath(const std::string& destination) {
    return (fs::path(destination).parent_path() / ("." + nameOf(destination) + ".swap")).native();
}

std::string replace(const std::string& staged, const std::string& destination, const Options& options) {
    const std::string parent = parentOf(destination);
    const std::string name = nameOf(destination);
    if (parentOf(staged) != parent || !plainHiddenName(nameOf(staged)) || name.empty() || name[0] == '.')
        return "the staged bundle must be a hidden folder beside the destination";
    const auto dispose = [&](const std::string& old, const std::string& into) {
        if (options.disposeOld)
            options.disposeOld(old, into);
        else
            removeAll(old);
    };
    // An earlier replacement that was cut short is settled first.
    recover(parent, dispose);

    struct stat st {};
    if (::lstat(staged.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return errorText("no staged bundle", ENOENT);
    const std::string aside = (fs::path(parent) / asideName(name)).native();
    removeAll(aside);

    const std::string journal = journalPath(destination);
    std::ostringstream text;
    text << magic << '\n'
         << "destination " << name << '\n'
         << "staged " << nameOf(staged) << '\n'
         << "aside " << asideName(name) << '\n'
         << "new " << st.st_dev << ' ' << st.st_ino << '\n';
    step(options, "journal");
    if (std::string error = writeJournal(journal, text.str()); !error.empty()) return error;

    std::string old;
    if (identity(destination).exists) {
        bool exchanged = false;
        if (!options.exchangeUnsupported) {
            step(options, "exchange");
            if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
                exchanged = true;
                old = staged;
            } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                const int error = errno;
                forget(journal);
                return errorText("cannot exchange the bundles", error);
            }
        }
        if (!exchanged) {
            // No atomic exchange here: for the moment between these two renames the destination is
            // missing, and recover() (at the next launch or attempt) puts the old bundle back.
            step(options, "aside");
            if (::rename(destination.c_str(), aside.c_str()) != 0) {
                const int error = errno;
                forget(journal);
                return errorText("cannot move the old bundle aside", error);
            }
            step(options, "into-place");
            if (::rename(staged.c_str(), destination.c_str()) != 0) {
                const int error = errno;
                ::rename(aside.c_str(), destination.c_str());
                forget(journal);
                return errorText("cannot move the new bundle into place", error);
            }
            old = aside;
        }
    } else {
        step(options, "into-place");
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0 &&
            (errno != EINVAL || ::rename(staged.c_str(), destination.c_str()) != 0)) {
            const int error = errno;
            forget(journal);
            return errorText("cannot move the new bundle into place", error);
        }
    }
    syncFolder(parent);
    step(options, "dispose");
    if (!old.empty()) dispose(old, destination);
    step(options, "forget");
    forget(journal);
    return {};
}

std::vector<std::string>
recover(const std::string& parent,
        const std::function<void(const std::string& oldBundle, const std::string& destination)>& disposeOld) {
    std::vector<std::string> lines;
    const auto dispose = [&](const std::string& old, const std::string& destination) {
        if (disposeOld)
            disposeOld(old, destination);
        else
            removeAll(old);
    };
    std::error_code error;
    std::vector<std::string> journals;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().native();
        if (file.size() > 6 && file[0] == '.' && file.compare(file.size() - 5, 5, ".swap") == 0 &&
            it->is_regular_file() && !it->is_symlink())
            journals.push_back(it->path().native());
    }
    for (const std::string& journal : journals) {
        std::ifstream in(journal);
        std::string first, key, destinationName, stagedName, asideFile;
        unsigned long long device = 0, inode = 0;
        std::getline(in, first);
        in >> key >> destinationName;
        if (first != magic || key != "destination") continue;
        in >> key >> stagedName;
        if (key != "staged") continue;
        in >> key >> asideFile;
        if (key != "aside") continue;
        in >> key >> device >> inode;
        if (key != "new" || !in) continue;
        if (destinationName.empty() || destinationName[0] == '.' ||
            destinationName.find('/') != std::string::npos || !plainHiddenName(stagedName) ||
            !plainHiddenName(asideFile))
            continue;
        const std::string destination = (fs::path(parent) / destinationName).native();
        const std::string staged = (fs::path(parent) / stagedName).native();
        const std::string aside = (fs::path(parent) / asideFile).native();
        const auto isNew = [&](const std::string& path) {
            return same(identity(path), dev_t(device), ino_t(inode));
        };

        if (isNew(destination)) {
            // The new bundle is in place: only the old one was still to go.
            for (const std::string& old : {staged, aside})
                if (identity(old).exists && !isNew(old)) dispose(old, destination);
            lines.push_back("finished the interrupted update of " + destination);
        } else if (identity(destination).exists) {
            if (isNew(staged)) removeAll(staged);
            lines.push_back("undid the interrupted update of " + destination);
        } else if (identity(aside).exists && ::rename(aside.c_str(), destination.c_str()) == 0) {
            if (isNew(staged)) removeAll(staged);
            lines.push_back("put back " + destination + " after an interrupted update");
        } else if (isNew(staged) && ::rename(staged.c_str(), destination.c_str()) == 0) {
            lines.push_back("finished the interrupted update of " + destination);
        } else {
            lines.push_back("cannot settle the interrupted update of " + destination);
            continue;
        }
        syncFolder(parent);
        forget(journal);
    }
    return lines;
}

} // namespace auralens::swap
