"""WebM, MP4 and WebP recordings of the screen through `tarnwick --record`, read
back by decoders that are not ours (ffprobe/ffmpeg, Pillow): codec, size, the
length against the time that passed, the frames against the screen (PSNR), and
a recording of each format cut off by a kill recovered at the next start into a
file that plays."""
import json
import math
import signal
import subprocess
import sys
import time
from pathlib import Path

from harness import PROGRAM, App, wait_until
from PIL import Image, ImageFilter
from test_commandline import CommandLineTestCase, region_arg
from test_gif import recording_file

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import recording_probe  # noqa: E402

REGION = (100, 120, 320, 200)
FORMATS = [(".webm", "vp9"), (".mp4", "h264"), (".webp", "webp")]


def photo_fixture(width, height, seed):
    """Smooth colour with detail and a fine grain, as a photograph has."""
    size = (width, height)
    red = Image.linear_gradient("L").rotate(seed * 40).resize(size)
    green = Image.radial_gradient("L").resize(size)
    blue = Image.effect_mandelbrot(size, (-2.2 + seed * 0.3, -1.2, 1.0, 1.2), 60).filter(ImageFilter.GaussianBlur(1))
    picture = Image.merge("RGB", (red, green, blue))
    grain = Image.effect_noise(size, 30).convert("RGB")
    return Image.blend(picture, grain, 0.06)


def psnr(a, b):
    a, b = a.tobytes(), b.tobytes()
    total = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 99.0 if total == 0 else 10 * math.log10(255 * 255 * len(a) / total)


def probe(path):
    info, frames = (recording_probe.probe_webp if path.suffix == ".webp" else recording_probe.probe_video)(str(path))
    pictures = [Image.frombytes("RGB", (info["width"], info["height"]), f) for f in frames]
    return info, pictures


class VideoRecord(CommandLineTestCase):
    def setUp(self):
        super().setUp()
        self.first = photo_fixture(self.desktop.width, self.desktop.height, 1)
        self.second = photo_fixture(self.desktop.width, self.desktop.height, 2)
        self.desktop.show_fixture(self.first)
        self.desktop.xdotool("mousemove", 5, 5)  # the pointer outside the region

    def crop(self, picture):
        x, y, w, h = REGION
        return picture.crop((x, y, x + w, y + h))

    def test_each_format_holds_the_screen_as_it_was_and_for_as_long(self):
        for ext, codec in FORMATS:
            with self.subTest(ext):
                self.desktop.show_fixture(self.first)
                path = self.desktop.dir / f"clip{ext}"
                began = time.monotonic()
                process = subprocess.Popen([str(PROGRAM), "--record", region_arg(REGION), "-o", str(path)],
                                           env=self.desktop.env, stderr=subprocess.PIPE, text=True)
                wait_until(lambda: recording_file(path), message="the recording's file")
                opened = time.monotonic()
                time.sleep(1.5)
                self.desktop.show_fixture(self.second)
                time.sleep(1)
                ended = time.monotonic()
                process.send_signal(signal.SIGINT)  # Ctrl+C: the recording ends with a whole file
                self.assertEqual(process.wait(60), 0, process.stderr.read())
                passed = time.monotonic() - began
                self.assertIsNone(recording_file(path), "no temporary file left")

                info, pictures = probe(path)
                self.assertEqual(info["codec"], codec)
                self.assertEqual((info["width"], info["height"]), REGION[2:])
                # As long as the ticks ran: at least from the file's start to Ctrl+C (less a
                # tick and the first grab's wait), never longer than the time that passed.
                self.assertGreaterEqual(info["duration_ms"], (ended - opened) * 1000 - 500, info)
                self.assertLessEqual(info["duration_ms"], passed * 1000, info)
                self.assertEqual(info["decoder_errors"], "")
                # The two screens (and for WebM and MP4 the unchanged one again each second), at
                # most the ticks that were there.
                self.assertGreaterEqual(info["frames"], 2, info)
                self.assertLessEqual(info["frames"], info["duration_ms"] // 80 + 1, info)
                self.assertEqual(len(pictures), info["frames"])
                self.assertAlmostEqual(sum(info["durations_ms"]), info["duration_ms"], delta=2)
                self.assertGreaterEqual(psnr(pictures[0], self.crop(self.first)), 35)
                self.assertGreaterEqual(psnr(pictures[-1], self.crop(self.second)), 35)
                # The positive control of the comparison: the first screen is not the last frame.
                self.assertLess(psnr(pictures[-1], self.crop(self.first)), 30)

    def test_a_killed_recording_is_recovered_at_the_next_start_into_a_file_that_plays(self):
        for ext, codec in FORMATS:
            with self.subTest(ext):
                path = self.desktop.dir / f"killed{ext}"
                # The recording's note where the next start (App) looks for it.
                env = dict(self.desktop.env, XDG_STATE_HOME=str(self.desktop.dir / "state"))
                process = subprocess.Popen([str(PROGRAM), "--record", region_arg(REGION), "-o", str(path)],
                                           env=env, stderr=subprocess.DEVNULL)
                left = wait_until(lambda: recording_file(path), message="the recording's file")
                # The first screen in the file (a cluster, fragment or the WebP's header and
                # the frame before reach it each second), then the second for a few seconds.
                wait_until(lambda: left.stat().st_size > 0, message="the first bytes in the file")
                self.desktop.show_fixture(self.second)
                time.sleep(4)
                process.send_signal(signal.SIGKILL)
                process.wait(10)
                self.assertFalse(path.exists())
                self.assertTrue(left.exists(), "the unfinished file is what a kill leaves")

                app = App(self.desktop)
                app.start()
                try:
                    recovered = self.desktop.dir / f"killed (recovered){ext}"
                    note = wait_until(lambda: next((w for w in app.widgets() if w["showing"] and "recovered" in w["name"]),
                                                   None), message="the note of the recovery")
                    self.assertIn(str(recovered), " ".join(note["name"].split()))
                    info, pictures = probe(recovered)
                    self.assertEqual(info["codec"], codec)
                    self.assertEqual(info["decoder_errors"], "")
                    self.assertGreaterEqual(info["frames"], 2, info)
                    self.assertGreaterEqual(info["duration_ms"], 1000, info)
                    self.assertGreaterEqual(psnr(pictures[0], self.crop(self.first)), 35)
                    self.assertGreaterEqual(psnr(pictures[-1], self.crop(self.second)), 35)
                    self.assertFalse(left.exists(), "the unfinished file is gone")
                finally:
                    app.stop()
                self.desktop.show_fixture(self.first)
