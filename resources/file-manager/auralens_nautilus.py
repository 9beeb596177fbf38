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
import struct

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GLib, GObject, Nautilus  # noqa: E402

SOCKET_NAME = "com.tonewright.Auralens.socket"
MAGIC = b"ALNS"
SELECTION_UPDATE = 3
# The running copy's limits of one message; a larger selection is cut to fit.
MAXIMUM_BODY = 32 * 1024 * 1024
MAXIMUM_PATHS = 100000
TIMEOUT_SECONDS = 0.5


def socket_path():
    folder = os.environ.get("XDG_RUNTIME_DIR") or os.environ.get("TMPDIR") or "/tmp"
    return os.path.join(folder, SOCKET_NAME)


def encode(paths):
    body = bytearray(struct.pack(">IBI", 0, SELECTION_UPDATE, 0))
    count = 0
    for path in paths[:MAXIMUM_PATHS]:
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
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.setblocking(False)
        try:
            connection.connect(socket_path())
        except OSError:  # not running, or too busy to take one more: the next change tries again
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
