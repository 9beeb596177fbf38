#!/usr/bin/env python3
"""Times the real `auralens` with real file managers: from the shortcut to the panel painted with the
selected file, and from a click in the file manager to the panel painted with the clicked file.

Run under a display with a window manager: `scripts/with-services.sh bench/shortcut_latency.py [BUILD_DIR]`.
Options in the environment: RUNS (default 20) per manager, MANAGERS (default "nautilus thunar"),
VERBOSE=1 (echo the program's log).

Each manager runs in a private session of its own making, as on a fresh desktop: a fresh home folder, its
own session bus (the accessibility bus and the settings daemon start on it) and `auralens` started in it
with the timing log on (QT_LOGGING_RULES="auralens.timing.debug=true"). The panel writes "painted PATH"
once the window system has the pixels of PATH; both ends are CLOCK_MONOTONIC, the start is taken just
before xdotool is started, so the figures include xdotool's own start (a few ms).

- shortcut: an item is clicked (the first and the second in turn), then shift+super+space; ends at the
  panel painted with that item; the stages between come from the same log and are printed as medians
  ("xdotool" is the moment before xdotool starts); "key at auralens" is the part from the key event
  reaching auralens, without xdotool's start and the X server;
- follow: with the panel open, the third item is clicked; ends at the panel painted with it ("first
  event" is the part from the file manager's first change event reaching auralens); a run where
  the panel shows any other file 1 s later counts as stale (and is a failure);
- a run that does not end within 5 s is a failure and is left out of the figures.
"""
import os
import queue
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(os.environ.get("RUNS", "20"))
MANAGERS = os.environ.get("MANAGERS", "nautilus thunar").split()
FILES = ["01 First.mp3", "02 Second.mp3", "03 Third.flac"]
TIMEOUT = 5.0
VERBOSE = os.environ.get("VERBOSE") == "1"

# Where the items sit (window coordinates) in a fresh account's view: Nautilus's grid, items 152 pixels
# apart; Thunar's list view (its icon view shows the accessibility bus no items), rows 28 pixels apart.
MANAGER = {
    "nautilus": {"args": lambda folder: ["--new-window", folder], "window": "^lat$", "x": -260,
                 "items": [(280, 150), (432, 150), (584, 150)]},
    "thunar": {"args": lambda folder: [folder], "window": "^lat - Thunar$", "x": 0,
               "items": [(240, 142), (240, 170), (240, 198)]},
}
THUNAR_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="thunar" version="1.0">
  <property name="last-view" type="string" value="ThunarDetailsView"/>
</channel>
"""
# The moments of the log that the breakdown shows, each at its first time in a run.
STAGES = {"xdotool", "key", "toggle", "active-window", "atspi-event", "follow-read", "atspi-read", "atspi-cached",
          "atspi-again", "atspi-application", "atspi-frame", "atspi-scan", "atspi-folder", "atspi-selected",
          "atspi-first", "first", "atspi-names", "answer", "follow-answer", "panel-laid-out", "painted"}
LINE = re.compile(r"auralens\.timing: ([0-9.]+) (\S+) ?(.*)$")


class Log(threading.Thread):
    """Collects the timing lines of a process's standard error: (ms, stage, detail)."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream, self.lines, self.arrived = stream, [], queue.Queue()

    def run(self):
        for raw in self.stream:
            if VERBOSE:
                sys.stderr.write(raw)
            match = LINE.search(raw.rstrip("\n"))
            if match:
                entry = (float(match.group(1)), match.group(2), match.group(3))
                self.lines.append(entry)
                self.arrived.put(entry)

    def wait_for(self, stage, detail, after_ms, timeout=TIMEOUT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for ms, s, d in list(self.lines):
                if ms >= after_ms and s == stage and d == detail:
                    return ms
            try:
                self.arrived.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                pass
        return None

    def since(self, after_ms, until_ms):
        return [(ms, s, d) for ms, s, d in list(self.lines) if after_ms <= ms <= until_ms]


def snapshot(what):
    """With VERBOSE=1, the screen of a failed run, for a look at what the file manager showed."""
    if VERBOSE:
        path = os.path.join(tempfile.gettempdir(), f"shortcut-latency-{what}.png")
        subprocess.run(["import", "-window", "root", path], capture_output=True)
        print(f"screen of the failed run: {path}", file=sys.stderr)


def now_ms():
    return time.monotonic() * 1000.0


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def stages(entries):
    """The stages of one run in the order they came, each at its first moment."""
    seen, order = set(), []
    for ms, name, _ in entries:
        if name in STAGES and name not in seen:
            seen.add(name)
            order.append((name, ms))
    return order


def figures(values):
    values = sorted(values)
    if not values:
        return "no runs"
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return f"median {statistics.median(values):7.1f} ms  p90 {p90:7.1f} ms  ({len(values)} runs)"


def breakdown(runs):
    """Median time between consecutive stages, per pair of stages, with the number of runs that had it."""
    steps = {}
    for run in runs:
        for (before, t0), (after, t1) in zip(run, run[1:]):
            steps.setdefault((before, after), []).append(t1 - t0)
    rows = []
    for (before, after), values in sorted(steps.items(), key=lambda item: -len(item[1])):
        rows.append(f"    {before:>17} → {after:<17} {statistics.median(values):7.1f} ms  ({len(values)} runs)")
    return rows


def session_helpers(address):
    """The processes started on our private bus (the accessibility bus, settings daemons, gvfs …)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"DBUS_SESSION_BUS_ADDRESS={address}".encode() in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()


def media(folder):
    os.makedirs(folder, exist_ok=True)
    for name in FILES:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                        os.path.join(folder, name)], check=True)
    open(os.path.join(folder, "notes.txt"), "w").close()


def bench(name, root):
    setup = MANAGER[name]
    home = os.path.join(root, name)
    folder = os.path.join(home, "lat")
    media(folder)
    channels = os.path.join(home, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channels)
    with open(os.path.join(channels, "thunar.xml"), "w") as f:
        f.write(THUNAR_SETTINGS)
    os.makedirs(os.path.join(home, ".config", "Tonewright"))
    with open(os.path.join(home, ".config", "Tonewright", "Auralens.json"), "w") as f:
        f.write('{"didLaunchBefore": true, "autoplay": false}')
    runtime = os.path.join(root, name + "-run")
    os.makedirs(runtime, mode=0o700)
    address = "unix:path=" + os.path.join(root, name + "-bus")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS=address,
               GSK_RENDERER="cairo", QT_LOGGING_RULES="auralens.timing.debug=true")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
                            "--print-address=1"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    bus.stdout.readline()
    manager = app = None
    shortcut_ms, follow_ms, shortcut_runs, follow_runs = [], [], [], []
    failures = {"shortcut": 0, "follow": 0, "stale": 0}
    try:
        manager = subprocess.Popen([name, *setup["args"](folder)], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        window = xdotool("search", "--sync", "--onlyvisible", "--name", setup["window"]).split("\n")[-1]
        # The panel opens near the top in the middle of the screen: the items stay left of it.
        xdotool("windowmove", "--sync", window, str(setup["x"]), "300")
        xdotool("windowactivate", "--sync", window)
        app = subprocess.Popen([os.path.join(BUILD, "src", "shell", "auralens")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        log = Log(app.stderr)
        log.start()
        time.sleep(3)  # the accessibility bus and both programs settle once, as on a desktop
        paths = [os.path.join(folder, f) for f in FILES]

        def click(item):
            x, y = setup["items"][item]
            xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

        # The first click of a fresh view may come before its items are laid out: a few warm-up rounds.
        for _ in range(3):
            click(0)
            time.sleep(0.5)
            xdotool("key", "shift+super+space")
            log.wait_for("painted", paths[0], now_ms() - 1000, 5)
            xdotool("key", "Escape")
            time.sleep(0.5)
        for run in range(RUNS):
            item = run % 2
            click(item)
            time.sleep(0.6)
            start = now_ms()
            xdotool("key", "shift+super+space")
            painted = log.wait_for("painted", paths[item], start)
            if painted is None:
                failures["shortcut"] += 1
                snapshot(f"{name}-{run}-shortcut")
                xdotool("key", "Escape")
                time.sleep(0.5)
                continue
            shortcut_ms.append(painted - start)
            shortcut_runs.append(stages([(start, "xdotool", "")] + log.since(start, painted)))
            time.sleep(0.4)
            start = now_ms()
            click(2)
            painted = log.wait_for("painted", paths[2], start)
            if painted is None:
                failures["follow"] += 1
                snapshot(f"{name}-{run}-follow")
            else:
                follow_ms.append(painted - start)
                follow_runs.append(stages([(start, "xdotool", "")] + log.since(start, painted)))
                time.sleep(1.0)
                later = [d for _, s, d in log.since(painted + 0.001, now_ms()) if s == "panel-laid-out"]
                if later and later[-1] != paths[2]:
                    failures["stale"] += 1
            xdotool("key", "Escape")
            time.sleep(0.5)
    finally:
        stop(app)
        stop(manager)
        for pid in session_helpers(address):
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        stop(bus)
    print(f"{name}: shortcut → panel painted  {figures(shortcut_ms)}")
    inside = [dict(run)["painted"] - dict(run)["key"] for run in shortcut_runs if "key" in dict(run)]
    print(f"{name}: key at auralens → painted {figures(inside)}")
    print("\n".join(breakdown(shortcut_runs)))
    print(f"{name}: click → panel follows     {figures(follow_ms)}")
    inside = [dict(run)["painted"] - dict(run)["atspi-event"] for run in follow_runs if "atspi-event" in dict(run)]
    print(f"{name}: first event → painted     {figures(inside)}")
    print("\n".join(breakdown(follow_runs)))
    print(f"{name}: failures: {failures['shortcut']} shortcut, {failures['follow']} follow, "
          f"{failures['stale']} stale of {RUNS} runs")
    return not any(failures.values())


def main():
    for tool in ["xdotool", "ffmpeg", "dbus-daemon"]:
        if not shutil.which(tool):
            sys.exit(f"needs {tool} (scripts/install-deps.sh bench)")
    if not os.environ.get("DISPLAY"):
        sys.exit("needs an X display with a window manager (scripts/with-services.sh)")
    load = os.getloadavg()[0]
    print(f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, load {load:.1f}, {RUNS} runs per manager")
    root = tempfile.mkdtemp(prefix="auralens-latency-")
    ok = True
    try:
        for name in MANAGERS:
            if not shutil.which(name):
                print(f"{name}: not installed, skipped")
                continue
            ok = bench(name, root) and ok
    finally:
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
