#!/usr/bin/env python3
"""Runs the built program on a private headless sway (pixman renderer) as the end-to-end tests
start it, and prints the CPU of Kvastro and of sway per second of each scene, and the frames
Kvastro showed: idle, and hover (the pointer circling inside a corner's reach) at 1x and at 2x;
then the start to every rug shown with two outputs, and resident memory once at rest. The same
scenes on X11 are bench/desktop_bench.py's (--only hover,idle,start).

    bench/sway_bench.py --build build-test"""

import argparse
import math
import os
import re
import statistics
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE_DIR / "tests/e2e"))

sys.path.insert(0, str(SOURCE_DIR / "bench"))

from desktop_bench import Run, cpu_seconds  # noqa: E402
from harness import wait_until  # noqa: E402
from screen_geometry import Rect, expected_rug_window, rug_in_window  # noqa: E402
from sway_desktop import SwayDesktop  # noqa: E402

FRAME_LOG = "kvastro.wayland.debug=true"


def frames_logged(desk):
    return len(re.findall(r"frame of \d+ pixels", desk.log("kvastro")))


def measure(desk, seconds, during=None):
    pids = (desk.kvastro.pid, desk.sway.pid)
    before = [cpu_seconds(p) for p in pids] + [frames_logged(desk)]
    start = time.monotonic()
    if during:
        during(seconds)
    else:
        time.sleep(seconds)
    elapsed = time.monotonic() - start
    after = [cpu_seconds(p) for p in pids] + [frames_logged(desk)]
    return {"kvastro": (after[0] - before[0]) / elapsed, "sway": (after[1] - before[1]) / elapsed,
            "fps": (after[2] - before[2]) / elapsed}


def rug_rect(desk, output="HEADLESS-1"):
    o = desk.output_rect(output)
    window = expected_rug_window(Rect(0, 0, o.w, o.h))
    w, h = round(window.w), round(window.h)
    return rug_in_window(Rect(o.x + (o.w - w) // 2, o.y + (o.h - h) // 2, w, h))


def pointer_scenes(build, scale):
    """idle and hover on one output of 1440 x 900 logical pixels, as the X11 bench has its screen."""
    with Run(f"pointer-{scale}x") as run:
        desk = SwayDesktop(run, width=1440 * scale, height=900 * scale, scale=scale)
        desk.env["QT_LOGGING_RULES"] = FRAME_LOG
        desk.start_kvastro()
        desk.move(5, 5)
        desk.wait_still("the rug at rest")
        found = {"idle": measure(desk, 3)}
        r = rug_rect(desk)
        reach = 0.22 * min(r.w, r.h)
        centre = (r.right - 0.4 * reach, r.y + 0.4 * reach)

        def circle(seconds, period=1.0, step=0.016):
            end = time.monotonic() + seconds
            i = 0
            while time.monotonic() < end:
                a = 2 * math.pi * i * step / period
                desk.move(round(centre[0] + 0.35 * reach * math.cos(a)),
                          round(centre[1] + 0.35 * reach * math.sin(a)))
                i += 1
                time.sleep(step)

        circle(1.5)
        found["hover"] = measure(desk, 5, circle)
        return found


def start_and_memory(build):
    """Two outputs: start to every rug shown, and resident memory once at rest."""
    with Run("start-2") as run:
        desk = SwayDesktop(run, width=1440, height=900)
        desk.add_output()
        desk.env["QT_LOGGING_RULES"] = FRAME_LOG
        started = time.monotonic()
        desk.start_kvastro(outputs=[o["name"] for o in desk.outputs()])
        shown = float(wait_until("every rug shown", lambda: (
            m := re.search(r"every rug shown at ([\d.]+)", desk.log("kvastro"))) and m.group(1)))
        desk.wait_still("the rugs at rest")
        time.sleep(1.0)
        status = dict(line.split(":", 1) for line in
                      Path(f"/proc/{desk.kvastro.pid}/status").read_text().splitlines())
        kib = lambda key: int(status[key].split()[0]) / 1024
        return {"start_ms": 1000 * (shown - started), "rss": kib("VmRSS"), "anon": kib("RssAnon"),
                "file": kib("RssFile"), "shmem": kib("RssShmem")}


def median_of(runs):
    return {key: statistics.median(r[key] for r in runs) for key in runs[0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=SOURCE_DIR / "build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scales", default="1,2")
    args = parser.parse_args()
    args.build = args.build.resolve()
    os.environ["KVASTRO_BIN"] = str(args.build / "app/kvastro")
    os.environ["KVASTRO_WAYLAND_POINTER"] = str(args.build / "tests/e2e/wayland_pointer")
    os.environ.setdefault("KVASTRO_E2E_SHOTS", tempfile.gettempdir() + "/kvastro-bench-shots")
    print(f"load average at start: {os.getloadavg()[0]:.2f} ({os.cpu_count()} cores)")
    print(f"{'scene':<16}{'kvastro':>9}{'sway':>8}{'fps':>7}")
    for scale in map(int, args.scales.split(",")):
        runs = [pointer_scenes(args.build, scale) for _ in range(args.runs)]
        for scene in ("idle", "hover"):
            m = median_of([r[scene] for r in runs])
            print(f"{scene + f' {scale}x':<16}{m['kvastro']:9.3f}{m['sway']:8.3f}{m['fps']:7.1f}",
                  flush=True)
    m = median_of([start_and_memory(args.build) for _ in range(args.runs)])
    print(f"{'start, two outputs':<24} {m['start_ms']:6.0f} ms to every rug shown; "
          f"resident {m['rss']:.1f} MB (anonymous {m['anon']:.1f}, files {m['file']:.1f}, "
          f"shared {m['shmem']:.1f})")
    print(f"load average at end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
