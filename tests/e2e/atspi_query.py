#!/usr/bin/python3
"""Reads a running program's widgets over the accessibility bus.

Run in a child process, so that each test's private session bus is the one
pyatspi binds to.
  atspi_query.py PID                  prints JSON: {"answered": whether the
                                      program itself answered, "widgets": a list
                                      of {role, name, window, x, y, width, height,
                                      checked, showing, text} for every widget
                                      shown; text only for a text field}
  atspi_query.py PID act ROLE NAME    runs that widget's first action
"""
import json
import sys

import pyatspi


def widgets(pid):
    """(answered, widgets): answered only when the program answered a question
    put to it in this query, so that no widget seen means none shown, not a
    program too busy to say."""
    found = []
    answered = False
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        try:
            # A fresh process has nothing cached: the toolkit's name comes from the program.
            answered = bool(app.get_toolkit_name())
        except Exception:
            answered = False

        def walk(acc, window=None):
            try:
                role, name = acc.getRoleName(), acc.name
                states = acc.getState()
            except Exception:
                return
            extents = (0, 0, 0, 0)
            try:
                e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                extents = (e.x, e.y, e.width, e.height)
            except Exception:
                pass
            if role in ("frame", "dialog", "file chooser", "window") and window is None:
                window = name
            text = None
            if role == "text":
                try:
                    text = acc.queryText().getText(0, -1)
                except Exception:
                    pass
            found.append({
                "role": role, "name": name, "window": window,
                "x": extents[0], "y": extents[1], "width": extents[2], "height": extents[3],
                "checked": states.contains(pyatspi.STATE_CHECKED),
                "showing": states.contains(pyatspi.STATE_SHOWING),
                "text": text,
            })
            for child in acc:
                if child is not None:
                    walk(child, window)

        for top in app:
            if top is not None:
                walk(top)
    return answered, found


def do_action(pid, role, name):
    """Runs the first action ("click") of the first widget with that role and
    name. Never use it on what opens a modal dialog: the call would run the
    dialog inside it."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        match = pyatspi.findDescendant(app, lambda acc: acc.getRoleName() == role and acc.name == name)
        if match is not None:
            match.queryAction().doAction(0)
            return True
    return False


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[2] == "act":
        sys.exit(0 if do_action(int(sys.argv[1]), sys.argv[3], sys.argv[4]) else 1)
    answered, found = widgets(int(sys.argv[1]))
    print(json.dumps({"answered": answered, "widgets": found}))
