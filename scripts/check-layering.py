#!/usr/bin/env python3
"""Checks every #include under src/ against the layers of docs/architecture.md.

The table "Layers and the arrows they may use" in docs/architecture.md says which folder of src/ may
include which; this script reads that table, so the document and the check cannot drift apart. On top
of the table it checks what the table cannot say in one cell:

  - QtWidgets only in ui/ and shell/ (the core and the CLI never load widgets);
  - X11, xcb, AT-SPI, GIO/GLib, D-Bus (QtDBus included), libsodium, libarchive and POSIX-only headers
    only in platform/linux/ and the executables' main;
  - FFmpeg's headers (and decoding's FFmpeg-facing headers) only in decoding/, TagLib only in tagging/;
  - the real audio device only in the executables' main;
  - no include cycle between folders (tagging/edit counts as a folder of its own).

Every finding names the file, the line and the rule. Arrows that go against the architecture and are
not fixed yet are listed below in EXCEPTIONS, each with the reason; an exception that no longer
matches anything fails the check too, so the list only shrinks.

Usage: check-layering.py [--root DIR] [--qt-headers DIR] [--no-exceptions]
"""

import argparse
import os
import re
import sys

# The executables' main files: the only place that wires the Linux forms and the real devices in.
MAINS = {
    "shell/main.cpp",
    "cli/main.cpp",
    # auralens-install-helper, run as root through pkexec: its own executable, linked statically
    # from the manifest and swap code only.
    "platform/linux/tools/InstallHelper.cpp",
}

# The core layers, for the table's "every core layer".
CORE = ["support", "decoding", "inspection", "tagging", "playback", "settings", "updates", "analytics",
        "extras", "panel", "platform"]

# Known arrows against the architecture, each (file, included path or header, why it stays for now).
EXCEPTIONS = [
    ("extras/TonewrightApp.cpp", "analytics/Analytics.h",
     "the companion hand-off counts its own events; the caller is to send them instead"),
    ("platform/linux/tools/InstallHelper.cpp", "updates/BundleManifestCore.h",
     "the install helper is built statically from the plain manifest code, which lives with the updater"),
]

POSIX_ONLY = re.compile(
    r"^(unistd|fcntl|pwd|grp|dlfcn|dirent|poll|termios|spawn|pthread|semaphore|sched|syslog|utime|"
    r"libgen|fnmatch|glob|wordexp|ftw|mntent|netdb|execinfo|sodium|archive|archive_entry)\.h$"
    r"|^(sys|linux|netinet|arpa|net|X11|xcb|atspi|at-spi-2\.0|gio|glib|glib-2\.0|gobject|dbus|systemd|"
    r"sodium|QtDBus)/"
    r"|^(glib|glib-object|gio)\.h$|^QDBus[A-Za-z]*$|^QtGui/qguiapplication_platform\.h$")
FFMPEG = re.compile(r"^lib(av[a-z]+|sw[a-z]+|postproc)/")
TAGLIB = re.compile(r"^taglib/")
# Headers of decoding/ that hand FFmpeg's own types out.
FFMPEG_FACING = {"decoding/FFmpegSupport.h", "decoding/LeadingId3v2.h"}
# The real devices: constructed in the executables' main only and passed down.
DEVICES = {"playback/engine/AudioSinkOutput.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(doc_path):
    """The allowed arrows, {layer: (set of layers, set of layers allowed in main only)}."""
    try:
        lines = open(doc_path, encoding="utf-8").read().splitlines()
    except OSError as e:
        sys.exit(f"check-layering: cannot read the layer table: {e}")
    rows = []
    in_table = False
    for line in lines:
        if line.startswith("## Layers and the arrows"):
            in_table = True
            continue
        if in_table and line.startswith("#"):
            break
        if not in_table or not line.startswith("| `"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3:
            continue
        rows.append((re.findall(r"`([a-z/]+)`", cells[0]), cells[-1]))
    known = {layer for layers, _ in rows for layer in layers}
    allowed = {}
    for layers, text in rows:
        targets, main_only = set(), set()
        if "everything" in text:
            targets |= set(CORE) | {"ui", "shell", "cli"}
        if "every core layer" in text:
            targets |= set(CORE)
        for part in text.split(","):
            names = [n for n in re.findall(r"`([a-z/]+)`", part) if n in known]
            (main_only if "main" in part and "only" in part else targets).update(names)
        for layer in layers:
            allowed[layer] = (targets - main_only, main_only)
    if not allowed:
        sys.exit(f"check-layering: no layer table found in {doc_path}")
    return allowed


def widgets_headers(qt_headers):
    candidates = [qt_headers] if qt_headers else []
    candidates += ["/usr/include/x86_64-linux-gnu/qt6", "/usr/include/aarch64-linux-gnu/qt6", "/usr/include/qt6"]
    for base in candidates:
        folder = os.path.join(base, "QtWidgets")
        if os.path.isdir(folder):
            return {n for n in os.listdir(folder) if n.startswith("Q") and "." not in n}
    sys.exit("check-layering: QtWidgets headers not found (pass --qt-headers)")


def layer_of(rel):
    if rel.startswith("platform/linux/"):
        return "platform/linux"
    return rel.split("/", 1)[0]


def scan(src):
    """Yields (file, line number, kind, included text, resolved path relative to src or None)."""
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".c", ".hpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, text = m.groups()
                    resolved = None
                    if kind == '"':
                        for base in (root, src):
                            candidate = os.path.normpath(os.path.join(base, text))
                            if os.path.isfile(candidate) and candidate.startswith(src + os.sep):
                                resolved = os.path.relpath(candidate, src)
                                break
                    yield rel, number, kind, text, resolved


def find_cycles(edges):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--qt-headers", default="")
    # For the checker's own test, which runs it over a made-up tree.
    parser.add_argument("--no-exceptions", action="store_true")
    args = parser.parse_args()
    exceptions = [] if args.no_exceptions else EXCEPTIONS
    root = os.path.abspath(args.root)
    src = os.path.join(root, "src")
    doc = os.path.join(root, "docs", "architecture.md")
    allowed = read_table(doc)
    widgets = widgets_headers(args.qt_headers)

    problems = []
    used = set()
    edges = {}
    witness = {}

    def report(rel, number, text, rule):
        for i, (file, header, _) in enumerate(exceptions):
            if file == rel and header == text:
                used.add(i)
                return
        problems.append(f"src/{rel}:{number}: includes {text}: {rule}")

    for rel, number, kind, text, resolved in scan(src):
        layer = layer_of(rel)
        is_main = rel in MAINS
        if layer not in allowed:
            problems.append(f"src/{rel}:{number}: the folder {layer}/ has no row in docs/architecture.md's "
                            "layer table")
            continue
        if resolved:
            target = layer_of(resolved)
            here, there = os.path.dirname(rel), os.path.dirname(resolved)
            if here != there:
                edges.setdefault(here, set()).add(there)
                witness.setdefault((here, there), f"src/{rel}:{number} includes {text}")
            targets, main_only = allowed[layer]
            if target != layer and target not in targets and not (target in main_only and is_main) and \
                    not (target == "platform/linux" and is_main):
                may = ", ".join(sorted(targets)) or "nothing"
                where = f" ({', '.join(sorted(main_only))} in the executables' main only)" if main_only else ""
                report(rel, number, text, f"{layer}/ may include only {may}{where} "
                       "(docs/architecture.md, layer table)")
            if resolved in FFMPEG_FACING and layer != "decoding":
                report(rel, number, text, "FFmpeg's types stay in decoding/: use the decoding layer's own "
                       "interfaces")
            if resolved in DEVICES and not is_main and here != there:
                report(rel, number, text, "real devices are constructed only in the executables' main "
                       "and passed down (tests pass their own)")
            continue
        if kind != "<":
            continue
        name = text.split("/", 1)[1] if text.startswith("QtWidgets/") else text
        if (text.startswith("QtWidgets/") or name in widgets) and layer not in ("ui", "shell"):
            report(rel, number, text, "QtWidgets only in ui/ and shell/ (the core and the CLI run "
                   "without widgets)")
        if POSIX_ONLY.search(text) and layer != "platform/linux" and not is_main:
            report(rel, number, text, "X11, AT-SPI, GIO, D-Bus and POSIX-only headers only in "
                   "platform/linux/ and the executables' main")
        if FFMPEG.search(text) and layer != "decoding":
            report(rel, number, text, "FFmpeg only in decoding/ (one place opens inputs and says which "
                   "FFmpeg is linked)")
        if TAGLIB.search(text) and layer != "tagging":
            report(rel, number, text, "TagLib only in tagging/")

    for component in find_cycles(edges):
        arrows = [f"  {witness[(a, b)]}" for a in component for b in component
                  if (a, b) in witness and b in edges.get(a, ())]
        problems.append("include cycle between the folders " + " ⇄ ".join(component) +
                        " (dependencies point one way only):\n" + "\n".join(arrows))

    for i, (file, header, why) in enumerate(exceptions):
        if i not in used:
            problems.append(f"check-layering.py: the exception for src/{file} → {header} matches nothing any "
                            "more: remove it from EXCEPTIONS")

    if problems:
        print("\n".join(problems))
        print(f"\n{len(problems)} include(s) against the architecture (docs/architecture.md)")
        return 1
    print(f"layering: every include under src/ follows docs/architecture.md "
          f"({len(exceptions)} known exceptions, listed in scripts/check-layering.py)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
