#!/usr/bin/python3
"""The program's windows as a screen reader meets them, read through AT-SPI.

  atspi_tree.py tree PID
      Prints one JSON document: every frame of the program with process id PID
      that is on screen, each with its accessible objects in tree order (depth,
      role, name, states, object attributes, the text of those that have text,
      and the name and text case-folded).

Debian's python3-pyatspi and the AT-SPI introspection data under it; the
interpreter is the system's, which has them.
"""

import json
import sys

import pyatspi
from gi.repository import Atspi, GLib  # pyatspi has required this version

# A web page's tree can be deep; a loop in a broken tree must still end.
MAX_DEPTH = 60
MAX_NODES = 5000
KEPT_STATES = {
    "showing", "focused", "focusable", "busy", "checked", "pressed", "selected",
    "expanded", "collapsed", "invalid-entry", "required", "editable", "sensitive",
    "enabled", "selectable", "multi-line", "active", "modal",
}


def states_of(obj):
    return sorted(
        Atspi.StateType(s).value_nick
        for s in obj.get_state_set().get_states()
        if Atspi.StateType(s).value_nick in KEPT_STATES
    )


def text_of(obj):
    try:
        text = obj.get_text_iface()
    except Exception:
        text = None
    if text is None:
        return None
    try:
        count = Atspi.Text.get_character_count(text)
        # Children stand in the text as U+FFFC; what they say is theirs.
        return Atspi.Text.get_text(text, 0, count).replace("\ufffc", "").strip()
    except GLib.Error:
        return None


def node(obj, depth):
    name = obj.get_name() or ""
    text = text_of(obj)
    return {
        "depth": depth,
        "role": obj.get_role_name(),
        "name": name,
        "description": obj.get_description() or "",
        "states": states_of(obj),
        "attrs": obj.get_attributes() or {},
        "text": text,
        # As heard: a style's capitals (text-transform) reach the name.
        "heard": name.casefold(),
        "heard_text": (text or "").casefold(),
    }


def walk(obj, depth, out):
    if depth > MAX_DEPTH or len(out) >= MAX_NODES:
        return
    try:
        out.append(node(obj, depth))
        count = obj.get_child_count()
    except GLib.Error:
        return  # gone while read: the page redrew
    for i in range(count):
        try:
            child = obj.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            walk(child, depth + 1, out)


def apps_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                yield app
        except GLib.Error:
            continue


def tree(pid):
    frames = []
    for app in apps_of(pid):
        for i in range(app.get_child_count()):
            frame = app.get_child_at_index(i)
            if frame is None or "showing" not in states_of(frame):
                continue
            nodes = []
            walk(frame, 0, nodes)
            frames.append({"name": frame.get_name() or "", "nodes": nodes})
    json.dump({"frames": frames}, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")


def main(argv):
    if len(argv) >= 3 and argv[1] == "tree":
        tree(int(argv[2]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
