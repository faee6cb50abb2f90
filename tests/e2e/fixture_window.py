#!/usr/bin/python3
"""Shows a picture, pixel for pixel, in a desktop window at the screen's origin:
the root window's background for a compositor that paints none of its own
(KWin's draws only windows, as a desktop shell provides one). With
--fullscreen, fullscreen instead (Wayland, where no client places a window).
  fixture_window.py [--fullscreen] PICTURE"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main(path, fullscreen=False):
    window = Gtk.Window()
    window.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
    window.set_decorated(False)
    window.set_accept_focus(False)
    window.add(Gtk.Image.new_from_file(path))
    window.move(0, 0)
    if fullscreen:
        window.fullscreen()
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[-1], fullscreen="--fullscreen" in sys.argv[1:-1])
