#include "ArchiveLibarchive.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace auralens {

namespace fs = std::filesystem;

namespace {

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString errorOf(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// A relative name without "..", "." only as a harmless leading "./", and not empty.
std::optional<fs::path> safeRelative(const char* name) {
    if (!name || !*name) return std::nullopt;
    const fs::path path(name);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return std::nullopt;
    fs::path clean;
    for (const auto& part : path) {
        if (part == "..") return std::nullopt;
        if (part == "." || part.empty()) continue;
        clean /= part;
    }
    if (clean.empty()) return std::nullopt;
    return clean;
}

// A link's text must be relative and must not climb above the destination from where the link sits.
bool linkTargetStaysInside(const fs::path& relativeLink, const char* target) {
    if (!target || !*target) return false;
    const fs::path text(target);
    if (text.is_absolute()) return false;
    const fs::path lexical = (relativeLink.parent_path() / text).lexically_normal();
    return lexical.empty() || *lexical.begin() != "..";
}

// After unpacking, every link must resolve inside the destination even through other links.
std::optional<QString> checkLinksResolveInside(const fs::path& root) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_symlink()) continue;
        const fs::path resolved = fs::weakly_canonical(it->path(), error);
        if (error) break;
        const fs::path inside = resolved.lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..")
            return QStringLiteral("link resolves outside the folder: ") +
                   QFile::decodeName(QByteArray::fromStdString(it->path().native()));
    }
    if (error) return QString::fromStdString(error.message());
    return std::nullopt;
}

} // namespace

std::optional<QString> ArchiveLibarchive::extract(const QString& archivePath, const QString& destination,
                                                  const Limits& limits) const {
    std::error_code error;
    // Resolved once, so that the symbolic-link check below sees no link in the folder's own path.
    const fs::path root = fs::canonical(QFile::encodeName(destination).toStdString(), error);
    if (error || !fs::is_directory(root)) return QStringLiteral("no destination folder");

    std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_xz(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return errorOf(reader.get());

    std::unique_ptr<archive, WriteCloser> writer(archive_write_disk_new());
    // No owners, ACLs, extended attributes or file flags from the archive; permissions without
    // set-ID bits; never through a symbolic link, never "..", never over an existing item.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);

    qint64 entries = 0;
    qint64 totalBytes = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return errorOf(reader.get());
        if (++entries > limits.maximumEntries) return QStringLiteral("too many entries");

        const auto relative = safeRelative(archive_entry_pathname(entry));
        if (!relative)
            return QStringLiteral("unsafe name: ") + QString::fromUtf8(archive_entry_pathname(entry));
        if (archive_entry_hardlink(entry))
            return QStringLiteral("hard link: ") + QString::fromStdString(*relative);

        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            if (!linkTargetStaysInside(*relative, archive_entry_symlink(entry)))
                return QStringLiteral("link leaves the folder: ") + QString::fromStdString(*relative);
        } else if (type == AE_IFREG) {
            const qint64 declared = archive_entry_size(entry);
            if (declared < 0 || declared > limits.maximumTotalBytes - totalBytes)
                return QStringLiteral("larger than allowed: ") + QString::fromStdString(*relative);
        } else if (type != AE_IFDIR) {
            return QStringLiteral("neither file, folder nor link: ") + QString::fromStdString(*relative);
        }

        const std::string full = (root / *relative).native();
        archive_entry_set_pathname(entry, full.c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return errorOf(writer.get());

        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return errorOf(reader.get());
                // Counted as unpacked, so that sparse regions and a lying header both hit the cap.
                totalBytes += qint64(size);
                if (totalBytes > limits.maximumTotalBytes || offset + qint64(size) > limits.maximumTotalBytes)
                    return QStringLiteral("larger than allowed");
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return errorOf(writer.get());
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return errorOf(writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return errorOf(writer.get());
    return checkLinksResolveInside(root);
}

} // namespace auralens
