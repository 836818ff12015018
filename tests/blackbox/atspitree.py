#!/usr/bin/python3
"""Reads what a screen reader reads: the accessibility tree of a running program over AT-SPI,
printed as JSON, one object per line.

    atspitree.py PID [TIMEOUT]
    atspitree.py --events PID

Waits until the program with that process id shows a window in the tree, then prints each
showing object as {"role", "name", "description", "states", "value", "editable", "depth"}.
With --events it prints instead, until it is ended (SIGTERM), each change of a name, a
description or a value that the program announces, as {"event", "role", "name", "value"}:
what a screen reader hears without being asked.
Runs with the system's Python 3, where python3-pyatspi lives; the session bus comes from the
environment.
"""

import json
import signal
import sys
import time

import pyatspi
from gi.repository import GLib


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        except Exception:  # an application that went away while being listed
            continue
    return None


def describe(acc, depth):
    states = acc.getState()
    names = sorted(pyatspi.stateToString(s) for s in states.getStates())
    item = {"role": acc.getRoleName(), "name": acc.name or "",
            "description": acc.description or "", "states": names, "depth": depth}
    try:
        item["value"] = acc.queryValue().currentValue
    except NotImplementedError:
        pass
    try:
        acc.queryEditableText()
        item["editable"] = True
    except NotImplementedError:
        item["editable"] = False
    return item


def walk(acc, depth, out):
    item = describe(acc, depth)
    if "showing" not in item["states"] and depth > 0:
        return
    out.append(item)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def listen(pid):
    events = ["object:property-change:accessible-name",
              "object:property-change:accessible-description",
              "object:property-change:accessible-value", "object:value-changed"]

    def heard(event):
        source = event.source
        try:
            if source.get_process_id() != pid:
                return
            item = {"event": event.type, "role": source.getRoleName(), "name": source.name or ""}
            try:
                item["value"] = source.queryValue().currentValue
            except NotImplementedError:
                pass
        except Exception:  # the object went away while being read
            return
        print(json.dumps(item, ensure_ascii=False), flush=True)

    pyatspi.Registry.registerEventListener(heard, *events)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, pyatspi.Registry.stop)
    # Announced once the listener is registered, so that nothing said after it is missed.
    print(json.dumps({"event": "listening"}), flush=True)
    pyatspi.Registry.start()
    return 0


def main():
    if sys.argv[1] == "--events":
        return listen(int(sys.argv[2]))
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + timeout
    app = None
    while app is None:
        app = find_application(pid)
        if app is None:
            if time.monotonic() > deadline:
                print(f"no application with process id {pid} in the accessibility tree",
                      file=sys.stderr)
                return 1
            time.sleep(0.2)
    out = []
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None:
            walk(window, 0, out)
    for item in out:
        print(json.dumps(item, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
