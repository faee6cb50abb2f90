"""Captures hold the screen, not our windows: no shadow or fade of ours in a
capture under compositors that draw them, our windows hidden for a grab and
moved aside for a recording, the save dialog within a small screen, the
failure note beside the control window, the help window back where it was."""
import unittest

from PIL import Image, ImageSequence

import palette
from harness import (OPENBOX, RING_TONES, App, Desktop, DesktopTestCase, WindowManager, differing_pixels,
                     gradient_fixture, stop_process, wait_until)

# name, window manager, compositor started beside it
COMPOSITING = [
    ("picom-shadow-fading", OPENBOX, "picom --shadow --fading"),
    ("xfwm4", WindowManager("xfwm4", ["xfwm4", "--compositor=on", "--sm-client-disable"], composites=True), ""),
]


def title(region):
    return "X:{},Y:{},Width:{},Height:{}".format(*region)


def box(region):
    x, y, w, h = region
    return (x, y, x + w, y + h)


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def drag(app, region):
    x, y, w, h = region
    app.desktop.drag((x, y), (x + w, y + h))
    wait_until(lambda: app.control_title() == title(region), message=f"the title {title(region)}")


class UnderCompositors(unittest.TestCase):
    def test_no_shadow_fade_or_window_of_ours_in_a_capture(self):
        for name, window_manager, compositor in COMPOSITING:
            with self.subTest(desktop=name), Desktop(window_manager=window_manager, compositor=compositor) as desktop:
                self.run_flow(desktop)

    def run_flow(self, desktop):
        fixture = gradient_fixture(desktop.width, desktop.height)
        desktop.show_fixture(fixture)
        app = App(desktop)
        self.addCleanup(app.stop)
        app.start()
        # Positive control: this compositor does darken what lies beside an
        # ordinary window (xmessage).
        xmessage = desktop.spawn(["xmessage", "-geometry", "+60+560", "a window with a shadow"])
        below = wait_until(lambda: next((w for w in desktop.xdotool("search", "--onlyvisible", "--class",
                                                                    "xmessage").split()), None), message="xmessage")
        mx, my, mw, mh = app.client_area(below)
        shadowed = (mx + mw, my + 4, 8, mh - 8)  # just right of it, where drop shadows fall
        wait_until(lambda: differing_pixels(desktop.grab(*shadowed), fixture.crop(box(shadowed))) > 0, timeout=5,
                   message="the compositor's shadow beside an ordinary window")
        stop_process(xmessage)
        wait_until(lambda: differing_pixels(desktop.grab(mx - 40, my - 40, mw + 80, mh + 80),
                                            fixture.crop(box((mx - 40, my - 40, mw + 80, mh + 80)))) == 0,
                   message="xmessage and its shadow gone")
        app.open_control_window(aside=None)
        control = app.client_area(app.control_window())

        # The whole screen, the control window inside it: the capture holds
        # the screen only, and the control window comes back where it was.
        whole = (0, 0, desktop.width - 1, desktop.height - 1)
        wait_until(lambda: differing_pixels(desktop.grab(*control), fixture.crop(box(control))) > control[2] * control[3] // 2,
                   message="the control window on the screen before Start (the positive control)")
        drag(app, whole)
        app.click("push button", "Start")
        copied = wait_until(lambda: (lambda c: c if c and c.size == whole[2:] else None)(desktop.clipboard_image()),
                            message="the whole-screen capture")
        self.assertEqual(differing_pixels(copied, fixture.crop(box(whole))), 0, "nothing of ours in the capture")
        wait_until(app.control_shown, message="the control window back")
        wait_until(lambda: app.client_area(app.control_window()) == control, message="the control window where it was")

        # A region right under the control window: on the screen afterwards
        # neither the ring's nor the control window's shadow lies on it.
        cx, cy, cw, ch = control
        region = (cx + 20, cy + ch + 16, 240, 120)
        app.open_control_window(aside=None)
        drag(app, region)
        app.click("push button", "Start")
        copied = wait_until(lambda: (lambda c: c if c and c.size == region[2:] else None)(desktop.clipboard_image()),
                            message="the capture under the control window")
        self.assertEqual(differing_pixels(copied, fixture.crop(box(region))), 0, "the capture is the screen")
        wait_until(lambda: app.ring_geometry(region), message="the ring")
        wait_until(app.control_shown, message="the control window back")
        rx, ry, rw, rh = region
        screen = wait_until(lambda: (lambda s: s if s.getpixel((rx - 1, ry + rh)) in RING_TONES else None)(
            desktop.grab()), message="the ring painted")
        # xfwm4 shadows the frames it draws whatever the window asks: 40 pixels
        # below the control window (the room captures keep from it) on, the
        # region is untouched; a ring's shadow would darken all of it.
        far = (rx, cy + ch + 40, rw, ry + rh - (cy + ch + 40))
        self.assertEqual(differing_pixels(screen.crop(box(far)), fixture.crop(box(far))), 0,
                         "no shadow of the ring on the region")

        # The save dialog fades out over the region: the image holds none of it.
        path = desktop.dir / "after-dialog.png"
        centre = (desktop.width // 2 - 200, desktop.height // 2 - 150, 400, 300)  # where the dialog opens
        app.open_control_window(aside=(20, 20))
        drag(app, centre)
        app.choose_mode("Image")
        app.click("push button", "Start")
        wait_until(app.save_dialog_shown, message="the save dialog")
        wait_until(lambda: differing_pixels(desktop.grab(*centre), fixture.crop(box(centre))) > 10000,
                   message="the dialog over the region (the positive control)")
        app.save_as(path, "PNG files (*.png)")
        wait_until(lambda: path.exists() and path.stat().st_size > 0, message="the image file")
        with Image.open(path) as saved:
            self.assertEqual(differing_pixels(saved.convert("RGB"), fixture.crop(box(centre))), 0,
                             "no ghost of the dialog in the image")


class ControlWindowOpacity(unittest.TestCase):
    """The control window is see-through (opacity 170 of 255) where a
    compositing manager can blend it, and plainly opaque where none runs."""
    ALPHA = 170 / 255

    def test_blends_with_what_lies_behind_only_under_a_compositor(self):
        for name, window_manager, compositor in [COMPOSITING[0], ("openbox, no compositor", OPENBOX, "")]:
            with self.subTest(desktop=name), Desktop(window_manager=window_manager, compositor=compositor) as desktop:
                fixture = gradient_fixture(desktop.width, desktop.height)
                desktop.show_fixture(fixture)
                app = App(desktop)
                self.addCleanup(app.stop)
                app.start()
                app.open_control_window(aside=(300, 300))
                x, y, w, h = app.client_area(app.control_window())
                # The strip below the buttons, where only the window's own colour is.
                spots = [(sx, y + h - 3) for sx in range(x + 4, x + w - 4, 6)]
                behind = [fixture.getpixel(spot) for spot in spots]
                self.assertGreater(len(set(behind)), 10, "the picture behind varies (the check can tell)")

                def measure():
                    shown = desktop.grab()
                    seen = [shown.getpixel(spot) for spot in spots]
                    # What the window's own colour would be, were each pixel a blend.
                    own = [tuple((s - (1 - self.ALPHA) * b) / self.ALPHA for s, b in zip(p, q))
                           for p, q in zip(seen, behind)]
                    return seen, own, max(max(c[i] for c in own) - min(c[i] for c in own) for i in range(3))

                if window_manager.composites or compositor:
                    # One colour of the window's blended with each pixel behind it
                    # (the compositor blends in its own time).
                    try:
                        seen, own, spread = wait_until(lambda: (lambda m: m if m[2] < 8 else None)(measure()), timeout=10,
                                                       message="the control window blended")
                    except AssertionError:
                        seen, own, spread = measure()
                        self.fail(f"not a blend: {seen[:4]} over {behind[:4]}, spread {spread:.0f}")
                    self.assertGreater(min(min(c) for c in own), 100, "the window's own colour is a light one")
                else:
                    # Opaque: the same colour whatever lies behind, so no one colour blends to it.
                    seen, own, spread = wait_until(lambda: (lambda m: m if len(set(m[0])) == 1 else None)(measure()),
                                                   timeout=10, message="the control window painted")
                    self.assertGreater(spread, 30)
                    self.assertGreater(min(seen[0]), 100, "not darkened")
                self.assertNotIn("SetTransparent", app.log())


class Placement(DesktopTestCase):
    def test_the_save_dialog_fits_small_screens(self):
        # fluxbox leaves a window larger than the screen as large as it asks.
        fluxbox = WindowManager("fluxbox", ["fluxbox"])
        for size, window_manager in (((1280, 800), fluxbox), ((1366, 768), fluxbox), ((1366, 768), OPENBOX)):
            with self.subTest(screen=size, wm=window_manager), \
                    Desktop(width=size[0], height=size[1], compositor="", window_manager=window_manager) as desktop:
                app = App(desktop)
                self.addCleanup(app.stop)
                app.start()
                app.open_control_window(aside=None)
                app.choose_mode("Image")
                app.click("push button", "Start")
                wait_until(app.save_dialog_shown, message="the save dialog")
                wanted = [("push button", "Save"), ("push button", "Cancel"), ("combo box", " files (*.")]

                def placed():
                    found = [next((w for w in app.widgets() if w["role"] == role and w["showing"] and name in w["name"]
                                   and w["window"] == "Choise a file"), None) for role, name in wanted]
                    return found if all(found) else None
                dialog = wait_until(lambda: desktop.xdotool("search", "--onlyvisible", "--name", "Choise a file").split(),
                                    message="the dialog's window")[0]
                x, y, w, h = app.client_area(dialog)
                self.assertTrue(0 <= x and x + w <= size[0] and 0 <= y and y + h <= size[1],
                                f"the dialog {(x, y, w, h)} lies on the {size} screen")
                for w in wait_until(placed, message="the dialog's buttons and file-type choice"):
                    self.assertTrue(0 <= w["x"] and w["x"] + w["width"] <= size[0] and
                                    0 <= w["y"] and w["y"] + w["height"] <= size[1],
                                    f"{w['role']} {w['name']!r} at {w} lies on the {size} screen")
                app.cancel_dialog()

    def test_the_ring_stays_below_the_save_dialog(self):
        self.desktop.show_fixture(gradient_fixture(self.desktop.width, self.desktop.height))
        app = self.start_app()
        app.open_control_window(aside=(20, 20))
        region = (30, 150, 1220, 500)  # the dialog opens over the middle of it
        drag(app, region)
        app.choose_mode("Gif")
        app.click("push button", "Start")
        wait_until(app.save_dialog_shown, message="the save dialog")
        dialog = wait_until(lambda: self.desktop.xdotool("search", "--onlyvisible", "--name", "Choise a file").split(),
                            message="the dialog's window")[0]
        x, y, w, h = region
        top = [(x - 1 + i, y - 1) for i in range(w + 1)]  # the top row but its right corner (a vertical dash)

        def expected(i):
            return (255, 255, 255) if (i // 4) % 2 == 0 else (64, 64, 64)

        def split():
            dx, dy, dw, dh = app.client_area(dialog)
            screen = self.desktop.grab()
            inside = [screen.getpixel(p) == expected(i) for i, p in enumerate(top)
                      if dx <= p[0] < dx + dw and dy <= p[1] < dy + dh]
            outside = [screen.getpixel(p) == expected(i) for i, p in enumerate(top)
                       if not (dx - 10 <= p[0] < dx + dw + 10 and dy - 40 <= p[1] < dy + dh + 10)]
            return inside, outside
        inside, outside = wait_until(lambda: (lambda r: r if r[0] and r[1] and all(r[1]) and sum(r[0]) < len(r[0]) // 2
                                              else None)(split()), timeout=10,
                                     message="the dialog over the ring, the ring shown beside it")
        self.assertGreater(len(inside), 100, "the dialog lies over part of the ring's row")
        app.cancel_dialog()

    def test_the_failure_note_opens_beside_the_control_window_and_closes_with_keys(self):
        self.desktop.show_fixture(gradient_fixture(self.desktop.width, self.desktop.height))
        app = self.start_app()
        app.open_control_window(aside=None)
        region = (200, 150, 300, 200)
        drag(app, region)
        app.choose_mode("Gif")
        for key in ("Escape", "Return"):
            with self.subTest(key=key):
                app.click("push button", "Start")
                app.save_as("/proc/cannot-write-here.gif")
                ok = wait_until(lambda: next((w for w in app.widgets() if w["role"] == "push button"
                                              and w["name"] == "OK" and w["window"] == "Tarnwick" and w["showing"]),
                                             None), message="the failure note")
                control = app.client_area(app.control_window())
                note_wid = next(wid for wid in app.x_windows() if (lambda a: a[0] <= ok["x"] < a[0] + a[2] and
                                                                   a[1] <= ok["y"] < a[1] + a[3])(app.client_area(wid)))
                note = app.client_area(note_wid)
                self.assertFalse(overlaps(note, control), f"the note {note} beside the control window {control}")
                self.assertFalse(overlaps(note, region), f"the note {note} off the region {region}")
                self.assertTrue(0 <= note[0] and note[0] + note[2] <= self.desktop.width and
                                0 <= note[1] and note[1] + note[3] <= self.desktop.height, note)
                wait_until(lambda: self.desktop.xdotool("getactivewindow").strip() == note_wid,
                           message="the note to have the focus")
                self.desktop.xdotool("key", key)
                wait_until(lambda: app.shows_no_widget("push button", "OK"), message=f"{key} to close the note")
                app.open_control_window(aside=None)

    def test_a_recording_moves_the_control_window_off_its_region(self):
        fixture = gradient_fixture(self.desktop.width, self.desktop.height)
        self.desktop.show_fixture(fixture)
        app = self.start_app()
        app.open_control_window(aside=None)
        control = app.client_area(app.control_window())
        region = (300, 300, 600, 250)
        self.assertTrue(overlaps(control, region), "the control window starts over the region")
        drag(app, region)
        app.choose_mode("Gif")
        path = self.desktop.dir / "moved.gif"
        app.click("push button", "Start")
        self.desktop.xdotool("mousemove", 5, 5)  # frames show the pointer: keep it off the region
        app.save_as(path)
        wait_until(lambda: app.shows_no_widget("label", "00:00:00"), message="the recording's clock")
        moved = app.client_area(app.control_window())
        self.assertFalse(overlaps(moved, region), f"the control window {moved} off the region {region}")
        # Above the region: the side of the screen with most room that takes it.
        self.assertLessEqual(moved[1] + moved[3], region[1])
        app.click("push button", "Done")
        wait_until(lambda: path.exists() and path.stat().st_size > 0, message="the GIF")
        with Image.open(path) as gif:
            first = next(ImageSequence.Iterator(gif)).convert("RGB")
        x, y, w, h = region
        # Where the control window was, the first frame holds the screen.
        cx, cy, cw, ch = control
        wrong = [(px, py) for px in range(cx - x, cx - x + cw, 3) for py in range(max(cy - y, 0), cy - y + ch, 3)
                 if first.getpixel((px, py)) != palette.nearest(fixture.getpixel((x + px, y + py)))]
        self.assertEqual(wrong[:5], [], "the first frame holds no control window")


class HelpWindowFromTheTray(DesktopTestCase):
    desktop_options = {"tray": True}

    def test_comes_back_where_it_was_raised_and_focused(self):
        app = self.start_app()
        wid = wait_until(lambda: next(iter(app.x_windows()), None), message="the help window")
        self.desktop.xdotool("windowmove", wid, 200, 150)
        wait_until(lambda: abs(app.client_area(wid)[0] - 200) < 20, message="the help window to move")
        place = app.client_area(wid)
        self.desktop.send_close_request(wid)
        wait_until(app.help_hidden, message="the help window to hide")
        # Something else has the focus meanwhile.
        self.desktop.spawn(["xmessage", "-geometry", "+180+130", "another window"])
        other = wait_until(lambda: self.desktop.xdotool("search", "--onlyvisible", "--class", "xmessage").split(),
                           message="xmessage")[0]
        self.desktop.xdotool("windowactivate", other)
        wait_until(lambda: self.desktop.xdotool("getactivewindow").strip() == other, message="xmessage focused")

        app.click_tray(1)
        wait_until(app.help_shown, message="the help window back")
        shown = wait_until(lambda: next(iter(app.x_windows()), None), message="the help window mapped")
        wait_until(lambda: app.client_area(shown) == place, timeout=5,
                   message=f"the help window back at {place} (it is at {app.client_area(shown)})")
        wait_until(lambda: self.desktop.xdotool("getactivewindow").strip() == shown, timeout=5,
                   message="the help window focused")
        # Raised: above xmessage, which was focused (and so on top) before.
        stacking = self.desktop.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout
        order = [int(w, 16) for w in stacking.split("#", 1)[1].replace(",", " ").split()]
        self.assertGreater(order.index(int(shown)), order.index(int(other)), stacking)


if __name__ == "__main__":
    unittest.main()
