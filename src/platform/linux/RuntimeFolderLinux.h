#pragma once

#include <QString>

#include <optional>

namespace auralens {

// The folder for the user's own sockets, which no other user can enter or have prepared: the session's
// $XDG_RUNTIME_DIR when it is set, else auralens-UID in the temporary folder ($TMPDIR or /tmp), made
// here when missing. Either must be a folder of this user with no access for anyone else (mode 0700);
// the one in the temporary folder must not be a symbolic link. Nothing, with `error` saying why and
// what to do, when it is not so: another user who made it first must not receive what is meant for
// the user's running copy, nor pose as one.
//
// The Nautilus extension (resources/file-manager/auralens_nautilus.py) finds the same folder by the
// same rules.
std::optional<QString> privateRuntimeFolderLinux(QString* error);

} // namespace auralens
