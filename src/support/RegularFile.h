#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace auralens {

// What a path names, found without opening it: opening a FIFO blocks until a writer comes, and a
// device such as /dev/zero never ends, so anything that reads a whole file asks this first.
// Symbolic links are followed: a link to a regular file is a regular file.
namespace RegularFile {

enum class Kind { missing, regular, other };

Kind kind(const QString& path);

// True only for a regular file (or a link to one).
inline bool is(const QString& path) {
    return kind(path) == Kind::regular;
}

// The largest image file read whole (a folder's cover, an image chosen for embedding): far above
// any real cover or scan, far below what would strain memory.
inline constexpr qint64 maximumImageBytes = 64 * 1024 * 1024;

// The whole contents of a regular file of at most maximumBytes; none for anything else (missing,
// not regular, unreadable, larger — a sparse file of gigabytes included).
std::optional<QByteArray> read(const QString& path, qint64 maximumBytes);

} // namespace RegularFile

} // namespace auralens
