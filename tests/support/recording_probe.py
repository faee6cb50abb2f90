#!/usr/bin/python3
"""Reads a WebM, MP4 or animated WebP through decoders that are not ours (ffprobe
and ffmpeg; Pillow for WebP) and prints what it holds as JSON: codec, size,
duration, frames with their lengths, and each frame's PSNR against reference
frames (raw RGB, width x height x 3 bytes each, in order) when given.

usage: recording_probe.py FILE [REFERENCE.rgb] [--out RESULT.json]

With --out the JSON goes to that file, which appears whole: Windows tests under
Wine start this Linux program, and Wine carries back neither its output nor
its end (the process handle is signalled at once)."""
import json
import math
import os
import shutil
import subprocess
import sys

# By path too: a program Wine starts may not have the usual PATH.
FFPROBE = shutil.which("ffprobe") or "/usr/bin/ffprobe"
FFMPEG = shutil.which("ffmpeg") or "/usr/bin/ffmpeg"
WEBPMUX = shutil.which("webpmux") or "/usr/bin/webpmux"


def psnr(a, b):
    if len(a) != len(b) or not a:
        return -1.0
    total = sum((x - y) * (x - y) for x, y in zip(a, b))
    if total == 0:
        return 99.0
    return 10 * math.log10(255 * 255 * len(a) / total)


def stream_start(path):
    out = subprocess.run([FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=start_time",
                          "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout.strip()
    return out if out and out != "N/A" else "0"


def lengths(packets, duration, start):
    times = sorted(float(p["pts_time"]) for p in packets if p.get("pts_time") not in (None, "N/A"))
    ends = times[1:] + [start + duration]
    return [round((end - time) * 1000) for time, end in zip(times, ends)]


def probe_video(path):
    out = subprocess.run([FFPROBE, "-v", "error", "-select_streams", "v:0", "-count_frames",
                          "-show_entries", "stream=codec_name,width,height,pix_fmt,nb_read_frames:format=duration,format_name",
                          "-of", "json", path], capture_output=True, text=True, check=True).stdout
    info = json.loads(out)
    stream = info["streams"][0]
    packets = json.loads(subprocess.run([FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=pts_time,duration_time", "-of", "json", path],
                                        capture_output=True, text=True, check=True).stdout)["packets"]
    width, height = int(stream["width"]), int(stream["height"])
    decoded = subprocess.run([FFMPEG, "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24",
                              "-fps_mode", "passthrough", "-enc_time_base", "1:1000", "-"], capture_output=True, check=True)
    size = width * height * 3
    frames = [decoded.stdout[i:i + size] for i in range(0, len(decoded.stdout), size)]
    return {
        "container": info["format"]["format_name"],
        "codec": stream["codec_name"],
        "pix_fmt": stream.get("pix_fmt"),
        "width": width,
        "height": height,
        "duration_ms": round(float(info["format"]["duration"]) * 1000),
        "frames": int(stream["nb_read_frames"]),
        # How long each frame shows: to the next frame's time, the last to the file's end.
        "durations_ms": lengths(packets, float(info["format"]["duration"]), float(stream_start(path))),
        "decoder_errors": decoded.stderr.decode(errors="replace"),
    }, frames


def webpmux_frames(path):
    """Each frame's fields as libwebp's demuxer reads them (Pillow 9's lengths are off by
    one): a dict per frame of webpmux -info's columns."""
    out = subprocess.run([WEBPMUX, "-info", path], capture_output=True, text=True, check=True).stdout
    frames, columns = [], None
    for line in out.splitlines():
        if line.startswith("No.:"):
            columns = line.split()[1:]
        elif columns and line.strip() and line.split()[0].rstrip(":").isdigit():
            frames.append(dict(zip(columns, line.split()[1:])))
    return frames


def probe_webp(path):
    from PIL import Image
    frames = []
    fields = webpmux_frames(path)
    durations = [int(f["duration"]) for f in fields]
    with Image.open(path) as im:
        for index in range(getattr(im, "n_frames", 1)):
            im.seek(index)
            frames.append(im.convert("RGB").tobytes())
        width, height = im.size
        fmt = im.format
    return {
        "container": fmt,
        "codec": "webp",
        "width": width,
        "height": height,
        "duration_ms": sum(durations),
        "frames": len(frames),
        "durations_ms": durations,
        # Where each frame goes on the canvas and how it is drawn (1: blended, disposed,
        # coded lossless).
        "x_offsets": [int(f["x_offset"]) for f in fields],
        "y_offsets": [int(f["y_offset"]) for f in fields],
        "frame_widths": [int(f["width"]) for f in fields],
        "frame_heights": [int(f["height"]) for f in fields],
        "blends": [int(f["blend"] == "yes") for f in fields],
        "disposals": [int(f["dispose"] != "none") for f in fields],
        "lossless": [int(f["compression"] == "lossless") for f in fields],
        "decoder_errors": "",
    }, frames


def write_whole(path, info):
    """The file appears whole (the caller waits for its name)."""
    with open(path + ".part", "w") as result:
        json.dump(info, result)
    os.replace(path + ".part", path)


def main():
    args = sys.argv[1:]
    out = None
    if "--out" in args:
        at = args.index("--out")
        out = args[at + 1]
        del args[at:at + 2]
    path = args[0]
    try:
        info, frames = (probe_webp if path.lower().endswith(".webp") else probe_video)(path)
    except Exception as error:  # noqa: BLE001 - the caller reads the reason
        if out:
            write_whole(out, {"error": repr(error)})
        raise
    if len(args) > 1:
        reference = open(args[1], "rb").read()
        size = info["width"] * info["height"] * 3
        refs = [reference[i:i + size] for i in range(0, len(reference), size)]
        info["psnr"] = [round(psnr(f, r), 2) for f, r in zip(frames, refs)]
        info["reference_frames"] = len(refs)
    if out:
        write_whole(out, info)
    else:
        print(json.dumps(info))


if __name__ == "__main__":
    main()
