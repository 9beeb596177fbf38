#!/usr/bin/env python3
"""Times the info panel from the outside, by the X server's events.

Run under a display with a window manager, e.g. `scripts/with-services.sh bench/panel.py [BUILD_DIR]`.

- first paint, in process: bench_panel_show hides and shows the panel again and again and prints the
  moment of each request; the first Expose of the panel's window after it is mapped again ends it;
- first paint, new process: from starting `auralens FILE` to the first Expose of its window (includes
  loading Qt, FFmpeg and TagLib);
- hand-over: with `auralens` running and its panel closed (Escape), from starting a second `auralens FILE`
  (which hands the file over and ends) to the first Expose of the running copy's panel;
- the view's update when the next file's probe result comes in: from the previous file's rows to this
  one's, laid out and painted (measured inside, per round; older builds do not print it);
- one more pass over the whole view after that, with nothing changed (the "re-layout"; it rebuilt every
  row before the rows lived on, so it then cost what a change costs);
- resident memory of `auralens FILE` with the panel shown, and its CPU time over 10 idle seconds (not
  playing: the settings have autoplay off).
Times are CLOCK_MONOTONIC on both sides.
"""
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")

CreateNotify, MapNotify, UnmapNotify, Expose = 16, 19, 18, 12
SubstructureNotifyMask, ExposureMask, StructureNotifyMask = 1 << 19, 1 << 15, 1 << 17


class Watcher(threading.Thread):
    """Notes the CLOCK_MONOTONIC time of every MapNotify and first Expose of new top-level windows."""

    def __init__(self):
        super().__init__(daemon=True)
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        # A window may be gone by the time its events are asked for (tooltips, drag icons, short-lived
        # windows of the programs timed): Xlib's default handler would end this process for that.
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.on_error)
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            sys.exit("panel.py: no X display")
        self.root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, self.root, SubstructureNotifyMask)
        self.x.XFlush(self.display)
        self.events = []  # (time, kind, window)
        self.lock = threading.Lock()
        self.exposed_since_map = set()

    def run(self):
        event = ctypes.create_string_buffer(192)
        while True:
            self.x.XNextEvent(self.display, event)
            now = time.monotonic_ns()
            kind = ctypes.c_int.from_buffer(event, 0).value
            if kind == CreateNotify:
                parent = ctypes.c_ulong.from_buffer(event, 32).value
                window = ctypes.c_ulong.from_buffer(event, 40).value
                if parent == self.root:
                    self.x.XSelectInput(self.display, window, ExposureMask | StructureNotifyMask)
                    self.x.XFlush(self.display)
            elif kind == MapNotify:
                window = ctypes.c_ulong.from_buffer(event, 40).value
                with self.lock:
                    self.events.append((now, "map", window))
                    self.exposed_since_map.discard(window)
            elif kind == UnmapNotify:
                window = ctypes.c_ulong.from_buffer(event, 40).value
                with self.lock:
                    self.events.append((now, "unmap", window))
            elif kind == Expose:
                window = ctypes.c_ulong.from_buffer(event, 32).value
                with self.lock:
                    if window not in self.exposed_since_map:
                        self.exposed_since_map.add(window)
                        self.events.append((now, "expose", window))

    def first_after(self, t, wanted, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                for when, kind, _ in self.events:
                    if kind == wanted and when > t:
                        return when
            time.sleep(0.002)
        return None

    def first_expose_after(self, t, timeout=10.0):
        return self.first_after(t, "expose", timeout)


def media(folder):
    path = os.path.join(folder, "bench-panel.mp3")
    subprocess.run(["ffmpeg", "-y", "-hide_banner", "-loglevel", "error",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=240",
                    "-f", "lavfi", "-i", "testsrc2=size=600x600:rate=1:duration=1",
                    "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:a", "libmp3lame", "-c:v", "mjpeg",
                    "-id3v2_version", "3", "-disposition:v", "attached_pic",
                    "-metadata", "title=Bench", "-metadata", "artist=Auralens", "-metadata", "album=Panel", path],
                   check=True)
    flac = os.path.join(folder, "bench-panel.flac")
    subprocess.run(["ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                    "sine=frequency=330:sample_rate=48000:duration=240", "-metadata", "title=Second", flac],
                   check=True)
    return [path, flac]


def median_ms(values):
    return statistics.median(values) / 1e6 if values else float("nan")


def main():
    watcher = Watcher()
    watcher.start()
    with tempfile.TemporaryDirectory() as folder:
        files = media(folder)
        env = dict(os.environ, AURALENS_BENCH_ROUNDS="20", XDG_CONFIG_HOME=folder, XDG_CACHE_HOME=folder)
        # As on a machine where Auralens ran before (the very first launch opens the settings window
        # instead of the panel), and without playing on open, so that "idle" means idle.
        os.makedirs(os.path.join(folder, "Tonewright"))
        with open(os.path.join(folder, "Tonewright", "Auralens.json"), "w") as defaults:
            json.dump({"didLaunchBefore": True, "autoplay": False}, defaults)

        # In process.
        show = subprocess.Popen([os.path.join(BUILD, "bench", "bench_panel_show")] + files, stdout=subprocess.PIPE,
                                text=True, env=env)
        paints, relayouts, changes = [], [], []
        for line in show.stdout:
            word, value = line.split()
            if word == "request":
                exposed = watcher.first_expose_after(int(value))
                if exposed:
                    paints.append(exposed - int(value))
            elif word == "relayout":
                relayouts.append(int(value))
            elif word == "change":
                changes.append(int(value))
        show.wait()

        # New processes.
        auralens = os.path.join(BUILD, "src", "shell", "auralens")

        def launch(*arguments):
            return subprocess.Popen([auralens, *arguments], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

        cold = []
        for round in range(5):
            start = time.monotonic_ns()
            app = launch(files[0])
            exposed = watcher.first_expose_after(start)
            if exposed:
                cold.append(exposed - start)
            time.sleep(1)
            app.terminate()
            app.wait()

        # Hand-over to the running copy, then its memory and idle CPU with the panel shown.
        app = launch(files[0])
        watcher.first_expose_after(time.monotonic_ns() - 1)
        time.sleep(2)
        handed = []
        for round in range(10):
            closing = time.monotonic_ns()
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            if not watcher.first_after(closing, "unmap", timeout=5):
                sys.exit("panel.py: the panel did not close on Escape")
            time.sleep(0.3)
            start = time.monotonic_ns()
            second = launch(files[round % len(files)])
            exposed = watcher.first_expose_after(start)
            second.wait()
            if exposed:
                handed.append(exposed - start)
            time.sleep(0.5)
        time.sleep(3)
        with open(f"/proc/{app.pid}/status") as status:
            rss = next(int(l.split()[1]) for l in status if l.startswith("VmRSS"))

        def ticks():
            with open(f"/proc/{app.pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        before = ticks()
        time.sleep(10)
        cpu = (ticks() - before) / os.sysconf("SC_CLK_TCK") / 10 * 100
        app.terminate()
        app.wait()

    print(f"first paint in process (median of {len(paints)}): {median_ms(paints):.1f} ms "
          f"(min {min(paints) / 1e6:.1f}, max {max(paints) / 1e6:.1f})")
    print(f"first paint of a new process (median of {len(cold)}): {median_ms(cold):.1f} ms")
    print(f"hand-over to the running copy, start to first paint (median of {len(handed)}): "
          f"{median_ms(handed):.1f} ms")
    if changes:
        print(f"update of the view to the next file's probe result, laid out and painted "
              f"(median of {len(changes)}): {median_ms(changes):.2f} ms (max {max(changes) / 1e6:.2f})")
    print(f"re-layout after a file change (median of {len(relayouts)}): {median_ms(relayouts):.2f} ms "
          f"(max {max(relayouts) / 1e6:.2f})")
    print(f"resident memory with the panel shown: {rss / 1024:.1f} MB")
    print(f"CPU while idle with the panel open: {cpu:.2f} % of one core over 10 s")


if __name__ == "__main__":
    main()
