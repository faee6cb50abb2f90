"""The "Gif" mode as a user runs it: Start, the save dialog, a recording of a
region away from the screen origin with the pointer passing through it and the
screen changing underneath, Done, and the GIF file read back with Pillow."""
import ctypes
import json
import signal
import statistics
import subprocess
import threading
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops, ImageSequence

import palette
from harness import PYTHON, DesktopTestCase, gradient_fixture, stop_process, wait_until

REGION = (200, 150, 320, 240)  # x, y, width, height: dragged on the overlay
POINTER_IN_REGION = (100, 80)  # where the pointer rests inside it, region coordinates


def recording_file(path):
    """The temporary file a recording to path writes into, or None."""
    return next(iter(path.parent.glob(f".{path.name}.*")), None)


class _GifImageDesc(ctypes.Structure):
    _fields_ = [("Left", ctypes.c_int), ("Top", ctypes.c_int), ("Width", ctypes.c_int), ("Height", ctypes.c_int),
                ("Interlace", ctypes.c_bool), ("ColorMap", ctypes.c_void_p)]


class _GifFileType(ctypes.Structure):
    _fields_ = [("SWidth", ctypes.c_int), ("SHeight", ctypes.c_int), ("SColorResolution", ctypes.c_int),
                ("SBackGroundColor", ctypes.c_int), ("AspectByte", ctypes.c_ubyte), ("SColorMap", ctypes.c_void_p),
                ("ImageCount", ctypes.c_int), ("Image", _GifImageDesc)]


def giflib_frames(path):
    """Decodes every frame with giflib (libgif 5, row by row, one frame in memory at a
    time); returns the number of frames. Raises on any decoding error."""
    lib = ctypes.CDLL("libgif.so.7")
    lib.DGifOpenFileName.restype = ctypes.POINTER(_GifFileType)
    error = ctypes.c_int(0)
    gif = lib.DGifOpenFileName(str(path).encode(), ctypes.byref(error))
    if not gif:
        raise AssertionError(f"giflib cannot open {path}: error {error.value}")
    frames = 0
    try:
        record = ctypes.c_int(0)
        while True:
            if lib.DGifGetRecordType(gif, ctypes.byref(record)) != 1:
                raise AssertionError(f"giflib: bad record after frame {frames}")
            if record.value == 2:  # image descriptor
                if lib.DGifGetImageDesc(gif) != 1:
                    raise AssertionError(f"giflib: bad image descriptor at frame {frames}")
                width, height = gif.contents.Image.Width, gif.contents.Image.Height
                line = (ctypes.c_ubyte * width)()
                for row in range(height):
                    if lib.DGifGetLine(gif, line, width) != 1:
                        raise AssertionError(f"giflib: frame {frames} breaks off at row {row}")
                frames += 1
            elif record.value == 3:  # extension: skip its sub-blocks
                code, block = ctypes.c_int(0), ctypes.c_void_p()
                if lib.DGifGetExtension(gif, ctypes.byref(code), ctypes.byref(block)) != 1:
                    raise AssertionError("giflib: bad extension")
                while block:
                    if lib.DGifGetExtensionNext(gif, ctypes.byref(block)) != 1:
                        raise AssertionError("giflib: bad extension sub-block")
            elif record.value == 4:  # trailer
                return frames
            else:
                raise AssertionError(f"giflib: unexpected record {record.value}")
    finally:
        lib.DGifCloseFile(gif, ctypes.byref(error))


def gif_frame_spans(data):
    """Where a GIF's frames lie: the end of its header and global table, and for each
    frame the (start, end) of its bytes, the extensions before it included."""
    def skip_sub_blocks(at):
        while data[at]:
            at += data[at] + 1
        return at + 1

    at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    header, spans, start = at, [], at
    while data[at] != 0x3B:
        if data[at] == 0x21:  # extension: label, sub-blocks
            at = skip_sub_blocks(at + 2)
        elif data[at] == 0x2C:  # image: descriptor, local table, code size, sub-blocks
            packed = data[at + 9]
            at += 10 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0)
            at = skip_sub_blocks(at + 1)
            spans.append((start, at))
            start = at
        else:
            raise AssertionError(f"no GIF block at byte {at}")
    return header, spans


def pillow_frames(path):
    """Decodes every frame with Pillow; returns their number."""
    frames = 0
    with Image.open(path) as gif:
        for frame in ImageSequence.Iterator(gif):
            frame.load()
            frames += 1
    return frames


def assert_finished_recording(test, path, started, stopped, asked, ended):
    """The file of a recording that ran from started to stopped (the dialog
    answered after asked, the program gone by ended): a whole GIF with a frame
    for about every 80 ms tick, ending with the trailer."""
    data = path.read_bytes()
    test.assertEqual(data[:6], b"GIF89a")
    test.assertEqual(data[-1:], b";", "the file ends with the GIF trailer")
    frames = pillow_frames(path)
    test.assertEqual(giflib_frames(path), frames)
    # A busy machine's ticks come late, never early.
    test.assertGreaterEqual(frames, int((stopped - started) / 0.08 * 0.5))
    test.assertLessEqual(frames, int((ended - asked) / 0.08) + 2)
    test.assertIsNone(recording_file(path), "no temporary file is left")
    return frames


def reduced(picture):
    """The picture with every pixel replaced by its nearest fixed colour."""
    cache = {}

    def pick(colour):
        if colour not in cache:
            cache[colour] = palette.nearest(colour)
        return cache[colour]

    out = Image.new("RGB", picture.size)
    out.putdata([pick(p) for p in picture.getdata()])
    return out


def mismatches(frame, picture):
    """Pixels (x, y) of the frame that are not the picture's pixel reduced to
    its nearest fixed colour: every pixel, the outermost rows and columns too."""
    return changed_pixels(frame, reduced(picture))


def changed_pixels(frame, reference):
    """Pixels (x, y) where two pictures differ, the outermost ones included:
    the border ring lies outside the region, never in a frame."""
    difference = ImageChops.difference(frame, reference).convert("L").point(lambda v: 255 if v else 0)
    width, height = frame.size
    data = difference.load()
    return [(x, y) for y in range(height) for x in range(width) if data[x, y]]


class GifRecording(DesktopTestCase):
    def test_a_recording_shows_the_screen_and_the_pointer_as_they_were_at_each_tick(self):
        before = gradient_fixture(self.desktop.width, self.desktop.height)
        after = gradient_fixture(self.desktop.width, self.desktop.height, seed=1)
        self.desktop.show_fixture(before)
        app = self.start_app()
        app.open_control_window(aside=(900, 600))  # out of the region
        x, y, w, h = REGION
        self.desktop.drag((x, y), (x + w, y + h))
        wait_until(lambda: app.control_title() == f"X:{x},Y:{y},Width:{w},Height:{h}", message="the region")
        app.choose_mode("Gif")

        path = self.desktop.dir / "clip"  # typed without an extension
        app.click("push button", "Start")
        # The recording starts when the dialog is answered, which a loaded machine takes
        # its time to see: its length is judged from before the answer.
        start = time.monotonic()
        app.save_as(path)
        path = path.with_suffix(".gif")
        recording = wait_until(lambda: recording_file(path), message="the file that Start opens beside the chosen one")
        self.desktop.xdotool("mousemove", 1100, 100)  # out of the region
        time.sleep(0.6)
        self.desktop.xdotool("mousemove", x + POINTER_IN_REGION[0], y + POINTER_IN_REGION[1])
        time.sleep(0.6)
        self.desktop.xdotool("mousemove", 1100, 100)
        self.desktop.show_fixture(after)
        time.sleep(0.6)
        self.assertFalse(path.exists(), "the chosen file appears whole, at Done")
        self.assertGreater(recording.stat().st_size, 13 + 768, "frames are written while recording")
        app.click("push button", "Done")
        elapsed = time.monotonic() - start
        wait_until(path.exists, message="the GIF to be finished")
        self.assertFalse(recording.exists())
        wait_until(app.control_hidden, message="Done to hide the control window")

        data = path.read_bytes()
        self.assertEqual(data[:6], b"GIF89a")
        self.assertEqual(data[13:13 + 768], palette.RGB_BYTES, "the global colour table is the fixed palette")
        self.assertNotIn(b"NETSCAPE2.0", data, "the animation plays once: no loop block")
        frames, delays = [], []
        with Image.open(path) as gif:
            self.assertEqual(gif.size, (w, h))
            for frame in ImageSequence.Iterator(gif):
                delays.append(frame.info.get("duration"))
                frames.append(frame.convert("RGB"))
        # 80 ms ticks over the time between Start and Done (plus the dialog's tail).
        self.assertGreaterEqual(len(frames), 8)
        self.assertLessEqual(len(frames), elapsed / 0.08 + 8)
        # Each frame lasts as long as it was on the screen: one 80 ms tick, or more after a
        # late tick (many under load), never the 220 ms that made recordings play 2.75
        # times too slowly.
        self.assertIn(80, delays)
        self.assertLess(statistics.median(delays), 120, delays)
        self.assertTrue(all(60 <= d <= 400 for d in delays), delays)
        self.assertLessEqual(sum(delays), (elapsed + 8 * 0.08) * 1000, "the file is no longer than the recording")
        self.assertGreaterEqual(sum(delays), len(frames) * 70)

        crop = (x, y, x + w, y + h)
        self.assertEqual(mismatches(frames[0], before.crop(crop)), [],
                         "the first frame is the screen before, without a pointer")
        self.assertEqual(mismatches(frames[-1], after.crop(crop)), [], "the last frame is the screen after")
        changed = [changed_pixels(f, frames[0]) for f in frames]

        # While the pointer rested in the region, frames show it there and nowhere else.
        with_pointer = [c for c in changed[:len(frames) * 2 // 3] if 10 < len(c) < 2000]
        self.assertGreaterEqual(len(with_pointer), 3, [len(c) for c in changed])
        px, py = POINTER_IN_REGION
        for pixels in with_pointer:
            xs, ys = [p[0] for p in pixels], [p[1] for p in pixels]
            self.assertLessEqual(max(xs) - min(xs), 64)
            self.assertLessEqual(max(ys) - min(ys), 64)
            self.assertTrue(min(xs) - 3 <= px <= max(xs) + 3 and min(ys) - 3 <= py <= max(ys) + 3,
                            f"the pointer drawn at {min(xs)},{min(ys)}..{max(xs)},{max(ys)}, not around {px},{py}")

    def test_with_smaller_gif_files_chosen_a_still_screen_is_one_whole_frame_as_long_as_the_recording(self):
        settings = self.desktop.dir / "config" / "tarnwick" / "settings"
        settings.parent.mkdir(parents=True)
        settings.write_text("smaller-gif=yes\n")  # as the tray item leaves it
        fixture = gradient_fixture(self.desktop.width, self.desktop.height)
        self.desktop.show_fixture(fixture)
        app = self.start_app()
        app.open_control_window(aside=(900, 600))
        x, y, w, h = REGION
        self.desktop.drag((x, y), (x + w, y + h))
        wait_until(lambda: app.control_title() == f"X:{x},Y:{y},Width:{w},Height:{h}", message="the region")
        app.choose_mode("Gif")
        path = self.desktop.dir / "still.gif"
        app.click("push button", "Start")
        app.save_as(path)
        wait_until(lambda: recording_file(path), message="the recording's file")
        self.desktop.xdotool("mousemove", 1100, 100)  # out of the region
        time.sleep(1.5)
        start = time.monotonic()
        app.click("push button", "Done")
        wait_until(path.exists, message="the GIF to be finished")

        with Image.open(path) as gif:
            frames = [(frame.info.get("duration"), frame.convert("RGB")) for frame in ImageSequence.Iterator(gif)]
        self.assertEqual(giflib_frames(path), len(frames))
        # The pointer left the region during the first ticks: after it, nothing changed.
        self.assertLessEqual(len(frames), 4, [d for d, _ in frames])
        self.assertEqual(mismatches(frames[-1][1], fixture.crop((x, y, x + w, y + h))), [])
        total = sum(d for d, _ in frames)
        self.assertGreaterEqual(total, 1400, "the still frame lasts the whole recording")
        self.assertLessEqual(total, 1500 + (time.monotonic() - start) * 1000 + 2000)

    def test_done_in_another_mode_only_hides_the_windows(self):
        app = self.start_app()
        app.open_control_window(aside=None)
        app.choose_mode("Gif")
        app.click("push button", "Start")
        app.save_as(self.desktop.dir / "earlier.gif")
        wait_until(lambda: recording_file(self.desktop.dir / "earlier.gif"), message="the recording")
        app.choose_mode("Image")
        app.click("push button", "Done")
        wait_until(app.control_hidden, message="Done to hide the control window")
        self.desktop.settle()
        self.assertTrue(app.alive())
        # The recording Done did not end is still being written; nothing else was made.
        self.assertFalse((self.desktop.dir / "earlier.gif").exists())
        self.assertIsNotNone(recording_file(self.desktop.dir / "earlier.gif"))

        # The positive control: Done in the Gif mode finishes the same file in the same folder.
        app.open_control_window(aside=None)
        app.choose_mode("Gif")
        app.click("push button", "Done")
        wait_until((self.desktop.dir / "earlier.gif").exists, message="Done in the Gif mode to finish the file")
        self.assertEqual(sorted(p.name for p in self.desktop.dir.glob("*.gif")), ["earlier.gif"])


def start_recording(app, path):
    """Starts a Gif recording into path; returns when the dialog was answered,
    and when the file holds a frame and then another."""
    app.open_control_window()
    app.choose_mode("Gif")
    app.click("push button", "Start")
    asked = time.monotonic()
    app.save_as(path)
    recording = wait_until(lambda: recording_file(path), message="the recording's temporary file")
    started = time.monotonic()
    first = wait_until(lambda: (lambda size: size if size > 13 + 768 else 0)(recording.stat().st_size),
                       message="the first frame in the file")
    wait_until(lambda: recording.stat().st_size > first, message="a later frame in the file")
    return asked, started, recording


class GifRecordingEnds(DesktopTestCase):
    def test_sigterm_sigint_and_sighup_finish_the_recording_and_exit_with_status_0(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                app = self.start_app()
                path = self.desktop.dir / f"{sig.name}.gif"
                asked, started, _ = start_recording(app, path)
                time.sleep(1.0)  # the recording's length, not a wait for something
                stopped = time.monotonic()
                app.process.send_signal(sig)
                self.assertEqual(app.process.wait(10), 0)
                ended = time.monotonic()
                assert_finished_recording(self, path, started, stopped, asked, ended)

    def test_a_recording_that_cannot_be_saved_at_a_signal_is_told_on_the_desktop(self):
        told = self.desktop.dir / "notifications"
        self.desktop.spawn([PYTHON, str(Path(__file__).with_name("fake_notifications.py")), str(told)])
        wait_until(Path(str(told) + ".ready").exists, message="the notification service")
        app = self.start_app()
        path = self.desktop.dir / "blocked.gif"
        start_recording(app, path)
        path.mkdir()  # a folder took the name: the file cannot take it at the end
        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.process.wait(10), 0)
        lines = [json.loads(line) for line in told.read_text().splitlines()] if told.exists() else []
        self.assertEqual(len(lines), 1, lines)
        self.assertEqual(lines[0]["summary"], "Tarnwick: recording not saved")
        kept = self.desktop.dir / "blocked (kept).gif"
        self.assertIn(str(path), lines[0]["body"])
        self.assertIn(str(kept), lines[0]["body"])
        self.assertIn("Could not save", app.log(), "stderr hears of it too")
        self.assertGreaterEqual(pillow_frames(kept), 1)

        # A recording that is saved tells the desktop nothing.
        app = self.start_app()
        start_recording(app, self.desktop.dir / "fine.gif")
        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.process.wait(10), 0)
        self.assertEqual(len(told.read_text().splitlines()), 1)

    def test_a_lost_display_finishes_the_recording(self):
        app = self.start_app()
        path = self.desktop.dir / "lost.gif"
        asked, started, _ = start_recording(app, path)
        stopped = time.monotonic()
        # The X server goes first, as at a logout: the program learns it from Xlib.
        stop_process(self.desktop.processes[0])
        self.assertEqual(app.process.wait(15), 1)
        ended = time.monotonic()
        assert_finished_recording(self, path, started, stopped, asked, ended)
        self.assertIn("the connection to the X display was lost", app.log())

    def test_a_killed_recording_is_recovered_at_the_next_start(self):
        app = self.start_app()
        path = self.desktop.dir / "killed.gif"
        start_recording(app, path)
        app.process.kill()  # nothing of the program runs any more
        app.process.wait()
        self.assertFalse(path.exists())
        left = recording_file(path)
        self.assertIsNotNone(left, "the unfinished file is what a kill leaves")

        again = self.start_app()
        recovered = self.desktop.dir / "killed (recovered).gif"
        note = wait_until(lambda: next((w for w in again.widgets() if w["showing"] and "recovered" in w["name"]),
                                       None), message="the note of the recovery")
        self.assertIn(str(recovered), " ".join(note["name"].split()))
        data = recovered.read_bytes()
        self.assertEqual(data[:6], b"GIF89a")
        self.assertEqual(data[-1:], b";")
        frames = pillow_frames(recovered)
        self.assertGreaterEqual(frames, 2)
        self.assertEqual(giflib_frames(recovered), frames)
        self.assertFalse(left.exists(), "the unfinished file is gone")
        self.assertFalse(path.exists())
        self.assertEqual(list((self.desktop.dir / "state" / "tarnwick").iterdir()), [], "its note is gone")

        # Once: a third start finds nothing to recover.
        again.stop()
        third = self.start_app()
        third.desktop.settle()
        self.assertTrue(third.shows_no_text("recovered"))


class GifDiskFull(DesktopTestCase):
    def test_a_disk_that_fills_ends_the_recording_tells_the_user_and_keeps_the_old_file(self):
        # A 64 KiB disk of its own (the tests run as root) holding an older file of the name.
        disk = self.desktop.dir / "disk"
        disk.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tarnwick-e2e", str(disk)], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", str(disk)])
        path = disk / "clip.gif"
        path.write_bytes(b"the old picture")

        # A noisy region codes to more than 64 KiB in its first frames.
        self.desktop.show_fixture(gradient_fixture(self.desktop.width, self.desktop.height))
        app = self.start_app()
        app.open_control_window(aside=(900, 600))
        x, y, w, h = REGION
        self.desktop.drag((x, y), (x + w, y + h))
        wait_until(lambda: app.control_title() == f"X:{x},Y:{y},Width:{w},Height:{h}", message="the region")
        app.choose_mode("Gif")
        app.click("push button", "Start")
        app.save_as(path)

        note = wait_until(lambda: next((wi for wi in app.widgets() if wi["showing"] and "Could not save" in wi["name"]),
                                       None), timeout=15, message="the note that the file could not be written")
        text = " ".join(note["name"].split())
        self.assertIn(str(path), text)
        self.assertIn("No space left on device", text)
        wait_until(app.control_hidden, message="the recording to end as Done ends it (the control window hides)")
        self.assertEqual(path.read_bytes(), b"the old picture", "no truncated file replaces the old one")
        self.assertEqual([p.name for p in disk.iterdir()], ["clip.gif"], "the temporary file is removed")
        self.assertTrue(app.alive())

        # The program goes on: the note closes, and another recording works.
        app.click("push button", "OK")
        wait_until(lambda: app.shows_no_text("Could not save"), message="the note to close")
        app.open_control_window(aside=(900, 600))
        app.click("push button", "Start")
        other = self.desktop.dir / "after.gif"
        app.save_as(other)
        time.sleep(0.5)
        app.click("push button", "Done")
        wait_until(other.exists, message="the next recording's file")
        self.assertGreaterEqual(pillow_frames(other), 1)


class LongRecording(DesktopTestCase):
    desktop_options = {"width": 1920, "height": 1080}

    def test_forty_seconds_at_1080p_end_at_once_and_every_decoder_reads_every_frame(self):
        pictures = []
        for seed in range(3):
            pictures.append(self.desktop.dir / f"screen{seed}.png")
            gradient_fixture(1920, 1080, seed=seed).save(pictures[-1])
        self.desktop.run(["hsetroot", "-center", str(pictures[0])])
        app = self.start_app()
        app.open_control_window(aside=None)
        self.desktop.drag((0, 0), (1919, 1079))  # the pointer's last pixel: 1919 x 1079
        wait_until(lambda: app.control_title() == "X:0,Y:0,Width:1919,Height:1079", message="the region")
        app.choose_mode("Gif")
        app.click("push button", "Start")
        path = self.desktop.dir / "long.gif"
        asked = time.monotonic()
        app.save_as(path)
        wait_until(lambda: recording_file(path), message="the recording's temporary file")
        started = time.monotonic()

        # The screen changes under the recording twice a second.
        stop = threading.Event()

        def change_screen():
            n = 0
            while not stop.wait(0.5):
                n += 1
                self.desktop.run(["hsetroot", "-center", str(pictures[n % len(pictures)])])
        changer = threading.Thread(target=change_screen)
        changer.start()
        try:
            time.sleep(40)
        finally:
            stop.set()
            changer.join()

        done = app.widget("push button", "Done")
        stopped = time.monotonic()
        self.desktop.click_at(done["x"] + done["width"] // 2, done["y"] + done["height"] // 2)
        clicked = time.monotonic()
        # The program answers at once: Done hides every window, and the hot key maps them
        # again (an X query, quicker than the accessibility bus, times it).
        wait_until(lambda: not self.desktop.xdotool("search", "--onlyvisible", "--pid", app.pid).split(),
                   timeout=20, interval=0.02, message="Done to hide the windows")
        self.desktop.press_hotkey()
        wait_until(lambda: self.desktop.xdotool("search", "--onlyvisible", "--pid", app.pid).split(),
                   timeout=20, interval=0.02, message="the hot key's windows after Done")
        answered = time.monotonic() - clicked
        wait_until(path.exists, timeout=5, interval=0.02, message="the file after Done")
        complete = time.monotonic() - clicked
        self.assertTrue(wait_until(app.control_shown, message="the control window, over the accessibility bus"))
        self.assertLess(answered, 1.0, "Done answered within a second")
        self.assertLess(complete, 2.0, "the file complete within 2 s of Done")
        self.assertTrue(app.alive())
        ended = time.monotonic()

        # ImageMagick keeps every frame it reads (16 MB each here, past its pixel cache's
        # limits): it reads the file's own frame bytes forty at a time, behind its header,
        # on the second core while giflib and Pillow read the whole file.
        data = path.read_bytes()
        header, spans = gif_frame_spans(data)
        magick = []

        def run_magick():
            for first in range(0, len(spans), 40):
                part = self.desktop.dir / f"part{first}.gif"
                part.write_bytes(data[:header] + b"".join(data[a:b] for a, b in spans[first:first + 40]) + b";")
                out = subprocess.run(["identify", "-format", "%wx%h\\n", str(part)], capture_output=True, text=True,
                                     timeout=300)
                part.unlink()
                magick.append((out.returncode, out.stderr[-500:], out.stdout.split()))
        reader = threading.Thread(target=run_magick)
        reader.start()
        try:
            frames = assert_finished_recording(self, path, started, stopped, asked, ended)
        finally:
            reader.join()
        with Image.open(path) as gif:
            self.assertEqual(gif.size, (1919, 1079))
        self.assertEqual(len(spans), frames)
        for status, error, sizes in magick:
            self.assertEqual(status, 0, error)
            self.assertEqual(set(sizes), {"1919x1079"})
        self.assertEqual(sum(len(sizes) for _, _, sizes in magick), frames)
        print(f"\n1080p: {frames} frames, {path.stat().st_size} bytes, Done answered in {answered:.2f} s, "
              f"file complete {complete:.2f} s after Done", flush=True)


if __name__ == "__main__":
    unittest.main()
