#!/usr/bin/python3
# Reads the desktop's windows over the accessibility bus, as an assistive technology would, for the
# Wayland scene test (which can ask no X server). Commands on standard input, one a line:
#   titles                      the names of every application's shown top-level windows, tab-separated
#   wait-title TEXT MS          waits until a shown top-level window is named TEXT; answers
#                               "ok ELAPSED_MS" or "timeout LAST_TITLES"
#   wait-gone PREFIX MS         waits until no shown top-level window's name starts with PREFIX
#   wait-active TEXT MS         waits until the shown top-level window named TEXT has the keyboard
#   selected APP                the names shown by the selected items of APP's views (tab-separated)
import sys
import warnings
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The interface getters of this libatspi are deprecated for the same calls on the object itself.
warnings.simplefilter("ignore", DeprecationWarning)


def titles(active_only=False):
    names = []
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            app.clear_cache()
            for j in range(app.get_child_count()):
                window = app.get_child_at_index(j)
                if window is None:
                    continue
                states = window.get_state_set()
                if not states.contains(Atspi.StateType.SHOWING):
                    continue
                if active_only and not states.contains(Atspi.StateType.ACTIVE):
                    continue
                names.append(window.get_name() or "")
        except Exception:  # an application that went away while being read
            continue
    return names


def names_under(node, depth=0):
    found = []
    name = node.get_name()
    if name:
        found.append(name)
    if depth < 6:
        for i in range(min(node.get_child_count(), 16)):
            child = node.get_child_at_index(i)
            if child is not None:
                found += names_under(child, depth + 1)
    return found


def selected(app_name):
    items = []
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()

    def walk(node, depth):
        if depth > 40:
            return
        role = node.get_role()
        if role in (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.LIST, Atspi.Role.LIST_BOX,
                    Atspi.Role.TREE, Atspi.Role.LAYERED_PANE) and node.get_selection_iface():
            selection = node.get_selection_iface()
            for i in range(selection.get_n_selected_children()):
                child = selection.get_selected_child(i)
                if child is not None:
                    items.append("|".join(names_under(child)))
            return
        for i in range(min(node.get_child_count(), 200)):
            child = node.get_child_at_index(i)
            if child is not None:
                walk(child, depth + 1)

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == app_name:
            app.clear_cache()
            walk(app, 0)
    return items


def wait(predicate, ms, active_only=False):
    start = time.monotonic()
    seen = []
    while True:
        seen = titles(active_only)
        if predicate(seen):
            return "ok %d" % round((time.monotonic() - start) * 1000)
        if (time.monotonic() - start) * 1000 > ms:
            return "timeout " + "\t".join(seen)
        time.sleep(0.005)


print("ready", flush=True)
for line in sys.stdin:
    words = line.rstrip("\n").split(" ")
    if words[0] == "titles":
        answer = "\t".join(titles())
    elif words[0] == "selected":
        try:
            answer = "\t".join(selected(" ".join(words[1:])))
        except Exception as error:  # the application went away or did not answer
            answer = "error " + str(error)
    elif words[0] == "wait-title":
        text, ms = " ".join(words[1:-1]), int(words[-1])
        answer = wait(lambda seen: text in seen, ms)
    elif words[0] == "wait-active":
        text, ms = " ".join(words[1:-1]), int(words[-1])
        answer = wait(lambda seen: text in seen, ms, active_only=True)
    elif words[0] == "wait-gone":
        prefix, ms = " ".join(words[1:-1]), int(words[-1])
        answer = wait(lambda seen: not any(s.startswith(prefix) for s in seen), ms)
    else:
        answer = "error"
    print(answer, flush=True)
