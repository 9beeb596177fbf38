# Auralens: tells the running Auralens which files are selected in Nautilus, so that its panel shows and
# follows the whole selection (the accessibility bus exposes only the rows near the visible part of the
# view). Installed by `auralens --install-file-manager-integration`; removed by
# `auralens --uninstall-file-manager-integration`.
#
# Nautilus asks a menu provider for its items on every change of the selection; the answer is always "no
# items" and the paths go to a worker thread, so Nautilus never waits for Auralens: the connection has a
# short time-out, a missing Auralens is no error, and only the newest selection is ever sent.
import os
import socket
import struct
import threading

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Nautilus  # noqa: E402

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
    def __init__(self):
        self._lock = threading.Lock()
        self._wake = threading.Condition(self._lock)
        self._pending = None
        self._thread = None

    def send(self, paths):
        with self._lock:
            self._pending = paths
            if self._thread is None:
                self._thread = threading.Thread(target=self._run, name="auralens-selection", daemon=True)
                self._thread.start()
            self._wake.notify()

    def _run(self):
        while True:
            with self._lock:
                while self._pending is None:
                    self._wake.wait()
                paths, self._pending = self._pending, None
            try:
                self._deliver(encode(paths))
            except Exception:  # Auralens not running, busy or gone: the next change tries again
                pass

    @staticmethod
    def _deliver(message):
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            connection.settimeout(TIMEOUT_SECONDS)
            connection.connect(socket_path())
            connection.sendall(message)
            connection.recv(1)  # the running copy's acknowledgement; then it closes
        finally:
            connection.close()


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
