#!/usr/bin/python3
"""`tarnwick --grab` of a whole 1920x1080 screen to PNG, start-up included,
against ImageMagick's `import -window root -crop` of the same screen, timed in
the same sitting on a private Xvfb with a busy picture on it.

Usage: bench/grab_cli.py <build-dir> [runs]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import Desktop, gradient_fixture  # noqa: E402


def timed(argv, env, runs):
    wall = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall.append(time.perf_counter() - start)
    return wall


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = Path(sys.argv[1]) / "tarnwick"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with Desktop(width=1920, height=1080, compositor="") as desktop, tempfile.TemporaryDirectory() as out:
        desktop.show_fixture(gradient_fixture(1920, 1080))
        ours = timed([str(program), "--grab", "0,0,1920,1080", "-o", f"{out}/ours.png"], desktop.env, runs)
        theirs = timed(["import", "-window", "root", "-crop", "1920x1080+0+0", f"{out}/import.png"], desktop.env, runs)
        print(f"1920x1080 to PNG, wall time over {runs} runs (median / best), load {os.getloadavg()[0]:.1f}")
        for name, wall in (("tarnwick --grab", ours), ("import -window root -crop", theirs)):
            print(f"  {name:28} {statistics.median(wall) * 1000:7.0f} ms / {min(wall) * 1000:7.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
