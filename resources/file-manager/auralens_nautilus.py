# Auralens: tells the running Auralens which files are selected in Nautilus, so that its panel shows and
# follows the whole selection (the accessibility bus exposes only the rows near the visible part of the
# view). Installed by `auralens --install-file-manager-integration`; removed by
# `auralens --uninstall-file-manager-integration`.
#
# Nautilus asks a menu provider for its items on every change of the selection; the answer is always "no
# items" and the paths go out without blocking, so Nautilus never waits for Auralens: the connection has a
# short time-out, a missing Auralens is no error, and only the newest selection waits to be sent.
import os
import socket
import stat
import struct

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GLib, GObject, Nautilus  # noqa: E402

SOCKET_NAME = "com.tonewright.Auralens.socket"
MAGIC = b"ALNS"
SELECTION_UPDATE = 3
# The running copy's limits of one message; a larger selection is cut to fit, and a path it could not
# open anyway is left out.
MAXIMUM_PATHS = 10000
MAXIMUM_PATH_BYTES = 4096
MAXIMUM_BODY = 9 + MAXIMUM_PATHS * (4 + 1024)
TIMEOUT_SECONDS = 0.5


def socket_folder():
    """The folder Auralens listens in, by its own rules: the session's runtime folder, else auralens-UID
    in the temporary folder. Only a folder of this user that nobody else can enter counts: one that
    another user made first must not receive the selection."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and os.path.isabs(runtime):
        folder, follow = os.path.normpath(runtime), True
    else:
        temporary = os.environ.get("TMPDIR")
        if not temporary or not os.path.isabs(temporary):
            temporary = "/tmp"
        folder, follow = os.path.normpath(os.path.join(temporary, "auralens-%d" % os.getuid())), False
    try:
        status = os.stat(folder) if follow else os.lstat(folder)
    except OSError:
        return None
    if not stat.S_ISDIR(status.st_mode) or status.st_uid != os.getuid() or status.st_mode & 0o077:
        return None
    return folder


def socket_path():
    folder = socket_folder()
    return os.path.join(folder, SOCKET_NAME) if folder else None


def listener_is_this_user(connection):
    """The kernel's word on who listens: a socket of another user's is no running Auralens."""
    try:
        credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    except OSError:
        return False
    _pid, uid, _gid = struct.unpack("3i", credentials)
    return uid == os.getuid()


def encode(paths):
    body = bytearray(struct.pack(">IBI", 0, SELECTION_UPDATE, 0))
    count = 0
    for path in paths:
        if count == MAXIMUM_PATHS:
            break
        if not path or len(path) >= MAXIMUM_PATH_BYTES:
            continue
        if len(body) + 4 + len(path) > MAXIMUM_BODY:
            break
        body += struct.pack(">I", len(path)) + path
        count += 1
    struct.pack_into(">I", body, 5, count)
    return MAGIC + struct.pack(">I", len(body)) + bytes(body)


class _Sender:
    """One message at a time over a non-blocking socket, driven by Nautilus's own main loop (a Python
    thread would run only while Nautilus runs Python code). A change while one is on its way replaces
    the one waiting behind it."""

    def __init__(self):
        self._connection = None
        self._out = b""
        self._pending = None
        self._sources = []

    def send(self, paths):
        self._pending = encode(paths)
        if self._connection is None:
            self._start()

    def _start(self):
        message, self._pending = self._pending, None
        path = socket_path()
        if path is None:
            return
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.setblocking(False)
        try:
            connection.connect(path)
        except OSError:  # not running, or too busy to take one more: the next change tries again
            connection.close()
            return
        if not listener_is_this_user(connection):
            connection.close()
            return
        self._connection, self._out = connection, message
        self._sources = [
            GLib.io_add_watch(connection.fileno(), GLib.PRIORITY_DEFAULT,
                              GLib.IO_OUT | GLib.IO_ERR | GLib.IO_HUP, self._writable),
            GLib.timeout_add(int(TIMEOUT_SECONDS * 1000), self._give_up),
        ]

    def _writable(self, _fd, condition):
        try:
            if condition & (GLib.IO_ERR | GLib.IO_HUP):
                raise OSError("closed")
            sent = self._connection.send(self._out)
            self._out = self._out[sent:]
        except BlockingIOError:
            return True
        except OSError:
            self._sources[0] = None
            self._finish()
            return False
        if self._out:
            return True
        # All sent: wait for the acknowledgement, so the running copy reads it from an open connection.
        self._sources[0] = GLib.io_add_watch(self._connection.fileno(), GLib.PRIORITY_DEFAULT,
                                             GLib.IO_IN | GLib.IO_ERR | GLib.IO_HUP, self._acknowledged)
        return False

    def _acknowledged(self, _fd, _condition):
        self._sources[0] = None
        self._finish()
        return False

    def _give_up(self):
        self._sources[1] = None
        self._finish()
        return False

    def _finish(self):
        for source in self._sources:
            if source is not None:
                GLib.source_remove(source)
        self._sources = []
        if self._connection is not None:
            self._connection.close()
            self._connection = None
        if self._pending is not None:
            self._start()


_sender = _Sender()


def local_paths(files):
    paths = []
    for item in files:
        try:
            location = item.get_location()
            path = location.get_path() if location is not None else None
        except Exception:
            path = None
        if path:
            paths.append(os.fsencode(path))
    return paths


class AuralensSelection(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        try:
            _sender.send(local_paths(files))
        except Exception:
            pass
        return []

    def get_background_items(self, current_folder):
        return []
