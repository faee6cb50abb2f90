#!/usr/bin/python3
"""Reads a running program's widgets over the accessibility bus.

Run in a child process, so that each test's private session bus is the one
pyatspi binds to.
  atspi_query.py PID                  prints JSON: {"answered": whether the
                                      program itself answered, "widgets": a list
                                      of {role, name, window, x, y, width, height,
                                      checked, showing, text} for every widget
                                      shown; text only for a text field}
  atspi_query.py PID act ROLE NAME    runs that widget's first action (a
                                      menu item's only while its popup shows)
  atspi_query.py PID act-unshown ...  the same, shown or not
  atspi_query.py PID select TEXT ITEM makes ITEM the choice of the combo box
                                      showing TEXT
  atspi_query.py PID focus ROLE NAME  gives that widget the keyboard focus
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


def do_action(pid, role, name, unshown=False):
    """Runs the first action ("click") of the first widget with that role and
    name. Never use it on what opens a modal dialog: the call would run the
    dialog inside it."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        # An item of a popup is taken only while the popup shows: activated
        # otherwise, GTK grabs for a menu that has no window (a Gdk-CRITICAL).
        match = pyatspi.findDescendant(app, lambda acc: acc.getRoleName() == role and acc.name == name and (
            unshown or role != "menu item" or acc.getState().contains(pyatspi.STATE_SHOWING)))
        if match is not None:
            match.queryAction().doAction(0)
            return True
    return False


def find(pid, predicate):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            match = pyatspi.findDescendant(app, predicate)
            if match is not None:
                return match
    return None


def select_item(pid, showing, item):
    """Makes item the choice of the showing combo box whose text contains
    showing, as its keyboard does (no popup, which a compositor may not let
    a test reach)."""
    combo = find(pid, lambda acc: acc.getRoleName() == "combo box" and showing in acc.name
                 and acc.getState().contains(pyatspi.STATE_SHOWING))
    if combo is None:
        return False
    menu = combo[0] if combo.childCount else None
    names = [menu[i].name for i in range(menu.childCount)] if menu is not None else []
    if item not in names:
        return False
    return bool(combo.querySelection().selectChild(names.index(item)))


def focus(pid, role, name):
    """Gives the keyboard focus within its window to the first showing widget
    with that role and name."""
    match = find(pid, lambda acc: acc.getRoleName() == role and acc.name == name
                 and acc.getState().contains(pyatspi.STATE_SHOWING))
    return match is not None and bool(match.queryComponent().grabFocus())


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[2] in ("act", "act-unshown"):
        sys.exit(0 if do_action(int(sys.argv[1]), sys.argv[3], sys.argv[4], sys.argv[2] == "act-unshown") else 1)
    if len(sys.argv) == 5 and sys.argv[2] == "select":
        sys.exit(0 if select_item(int(sys.argv[1]), sys.argv[3], sys.argv[4]) else 1)
    if len(sys.argv) == 5 and sys.argv[2] == "focus":
        sys.exit(0 if focus(int(sys.argv[1]), sys.argv[3], sys.argv[4]) else 1)
    answered, found = widgets(int(sys.argv[1]))
    print(json.dumps({"answered": answered, "widgets": found}))
