#!/usr/bin/env python3
"""What the real program costs on a private X desktop (Xvfb, openbox, picom, as the end-to-end
tests start them): the CPU of Kvastro and of the X server per second of each scene, the frames
the rug window really shows per second (counted through XDamage) and the pixels a frame sends,
at 1x and at 2x (QT_SCALE_FACTOR=2, on a screen of twice the pixels); then start-up time and
resident memory with one and with two screens.

  hover    the pointer circles near a corner for 5 s (a 662x410 window: a 1440x900 screen)
  drag     a file dragged onto the rug, held still near a corner, for 5 s
  idle     everything at rest, 3 s
  pointer  the pointer circling on the desktop beside the rug for 5 s: what moving it costs alone
  command  "Fei alt på skrivebordet under" from the rug's menu (a 1177x730 window: 2559x1600),
           from the click to the last frame of the flop; and Kvastro's CPU in its two parts, the
           half second in which the four corners rise and stay up, and the flop

Each scene runs --runs times on a fresh desktop; the figures are the medians. CPU is utime+stime
from /proc, in cores (1.0 = one core busy). Other work on the machine disturbs the figures: the
load average is printed too.

Usage: bench/desktop_bench.py [--build build] [--runs 3] [--scales 1,2] [--only hover,drag,...]
                              [--no-compositor]
With KVASTRO_BENCH_PERF=FILE, perf records Kvastro over each measured scene into FILE (one file,
the last scene's); KVASTRO_BENCH_PERF_CALLS gives perf's call-graph options ("-g" unless set).
Needs the build's app/kvastro, bench/frame_counter and bench/drag_source, and the end-to-end
tests' programs (tools/install-deps test)."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE_DIR / "tests/e2e"))

from harness import Desktop, wait_until  # noqa: E402
from screen_geometry import rug_in_window  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
TWO_SCREENS = [("L", "1440/381x900/238+0+0", "screen"), ("R", "1280/338x800/211+1440+0", "none")]


class Run:
    """Stands in for the test case a Desktop belongs to: runs its clean-ups when done."""

    def __init__(self, name):
        self.name = name
        self.cleanups = []

    def id(self):
        return f"bench.{self.name}"

    def addCleanup(self, function, *args):
        self.cleanups.append((function, args))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for function, args in reversed(self.cleanups):
            function(*args)


def cpu_seconds(pid):
    if pid is None:
        return 0.0
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / HZ


class CpuTrace:
    """A process's CPU time, read every 10 ms on a thread of its own until stopped: what it spent
    between two moments of a scene."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while self.running:
            self.samples.append((time.monotonic(), cpu_seconds(self.pid)))
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join()

    def at(self, t):
        """The CPU seconds spent by time t, between the readings either side of it."""
        before = max((s for s in self.samples if s[0] <= t), default=self.samples[0])
        after = min((s for s in self.samples if s[0] >= t), default=self.samples[-1])
        if after[0] == before[0]:
            return before[1]
        return before[1] + (after[1] - before[1]) * (t - before[0]) / (after[0] - before[0])

    def cores(self, start, end):
        return (self.at(end) - self.at(start)) / (end - start) if end > start else 0


def process(desk, name):
    return next(p for p in desk.procs if p.name == name)


# With --no-compositor the desktop has no compositing manager but a wallpaper on its root, and the
# picom column reads 0.
COMPOSITOR = True


def start_plain_session(desk):
    desk.start_session(desktop_icons=False, panel=False, compositor=COMPOSITOR)
    if not COMPOSITOR:
        desk.set_root_background("-add", "#3a6ea5", "-add", "#c08040", "-gradient", "30")


def compositor_pid(desk):
    return process(desk, "picom").pid if COMPOSITOR else None


class Frames:
    """The damage the X server reports on some windows, as frame_counter prints it."""

    def __init__(self, desk, counter, windows=None):
        argv = [counter] + ([str(w) for w in windows] if windows else ["--new"])
        self.proc = desk.spawn("frame_counter", argv, stdout=subprocess.PIPE)
        self.events = []  # (kind, window, seconds, area)
        self.lock = threading.Lock()
        ready = self.proc.stdout.readline()
        if ready.strip() != b"ready":
            raise RuntimeError(f"frame_counter did not start: {desk.log('frame_counter')}")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            f = line.split()
            if f[0] == b"damage":
                event = ("damage", int(f[1]), int(f[2]) / 1e6, int(f[5]) * int(f[6]))
            elif f[0] == b"create":
                event = ("create", int(f[1]), int(f[2]) / 1e6, 0)
            else:
                continue
            with self.lock:
                self.events.append(event)

    def damage(self, windows, start=0.0, end=float("inf")):
        with self.lock:
            return [(t, a) for kind, w, t, a in self.events
                    if kind == "damage" and w in windows and start <= t < end]

    def frames(self, windows, start=0.0, end=float("inf")):
        """The frames shown between start and end: damage rectangles less than 5 ms apart are one
        frame (a frame's rectangles are sent together; frames come 16 ms apart). Each frame as
        (time of its first rectangle, pixels)."""
        found = []
        for t, area in self.damage(windows, start, end):
            if found and t - found[-1][2] < 0.005:
                found[-1][1] += area
                found[-1][2] = t
            else:
                found.append([t, area, t])
        return [(t, area) for t, area, _ in found]

    def first(self, kind, window):
        with self.lock:
            return next((t for k, w, t, _ in self.events if k == kind and w == window), None)


def start_desktop(run, width, height, scale, build, rugs=1, screens=None):
    desk = Desktop(run, width * scale, height * scale)
    start_plain_session(desk)
    for monitor in screens or []:
        desk.run("xrandr", "--setmonitor", *monitor)
    desk.move(5, 5)
    desk.env["QT_SCALE_FACTOR"] = str(scale)
    desk.start_kvastro(rugs=rugs)
    return desk


def settle(desk, frames, windows, quiet=0.6, timeout=15):
    """Waits until the windows have shown no frame for `quiet` seconds."""
    def still():
        last = frames.damage(windows)
        return not last or time.monotonic() - last[-1][0] >= quiet
    wait_until("the rug to come to rest", still, timeout=timeout, interval=0.05)


def profile_for(pid, seconds):
    """With KVASTRO_BENCH_PERF set, perf records the process for the next seconds."""
    profile = os.environ.get("KVASTRO_BENCH_PERF")
    if not profile:
        return None
    calls = os.environ.get("KVASTRO_BENCH_PERF_CALLS", "-g").split()
    return subprocess.Popen(["perf", "record", "-q", "-F", "4000", *calls, "-p", str(pid),
                             "-o", profile, "--", "sleep", str(seconds)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def measure(desk, seconds, frames, windows):
    """CPU of Kvastro and of the X server, frames and pixels per frame over the next seconds."""
    kvastro, xvfb = desk.kvastro.pid, process(desk, "Xvfb").pid
    compositor = compositor_pid(desk)
    profiler = profile_for(kvastro, seconds)
    start = time.monotonic()
    before = cpu_seconds(kvastro), cpu_seconds(xvfb), cpu_seconds(compositor)
    time.sleep(seconds)
    if profiler:
        profiler.wait()
    after = cpu_seconds(kvastro), cpu_seconds(xvfb), cpu_seconds(compositor)
    end = time.monotonic()
    return figures(before, after, end - start, frames.frames(windows, start, end))


def figures(before, after, seconds, shown):
    pixels = statistics.mean(a for _, a in shown) if shown else 0
    return {"kvastro": (after[0] - before[0]) / seconds, "x": (after[1] - before[1]) / seconds,
            "picom": (after[2] - before[2]) / seconds, "fps": len(shown) / seconds,
            "pixels": pixels}


def circle(desk, centre, radius, seconds, period=1.0, step=0.016):
    """Moves the pointer round a circle for a while, one xdotool process for the whole way."""
    import math
    argv = ["xdotool"]
    for i in range(int(seconds / step)):
        a = 2 * math.pi * i * step / period
        argv += ["mousemove", str(round(centre[0] + radius * math.cos(a))),
                 str(round(centre[1] + radius * math.sin(a))), "sleep", str(step)]
    return subprocess.Popen(argv, env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def one_rug_settled(run, width, height, scale, build):
    """A desktop of one screen with its rug at rest, and a frame counter on the rug's window."""
    desk = start_desktop(run, width, height, scale, build)
    (rug,) = desk.rug_windows()
    windows = {rug.id}
    frames = Frames(desk, build / "bench/frame_counter", windows)
    settle(desk, frames, windows)
    return desk, rug, windows, frames


def pointer_scenes(args, scale, scenes):
    """hover, drag, idle and pointer on one desktop with a 662x410 window (at 1x)."""
    with Run(f"pointer-{scale}x") as run:
        desk, rug, windows, frames = one_rug_settled(run, 1440, 900, scale, args.build)
        r = rug_in_window(rug.rect, scale)
        found = {}
        if "idle" in scenes:
            found["idle"] = measure(desk, 3, frames, windows)
        if "pointer" in scenes:
            mover = circle(desk, (rug.rect.x / 2, rug.rect.y / 2), 30 * scale, 7)
            time.sleep(1.5)
            found["pointer"] = measure(desk, 5, frames, windows)
            mover.wait()
        if "hover" in scenes:
            # Round a point inside the upper right corner, near enough that the corner stays
            # lifted and at distances that keep changing its lift.
            reach = 0.22 * min(r.w, r.h)
            centre = (r.right - 0.4 * reach, r.y + 0.4 * reach)
            mover = circle(desk, centre, 0.35 * reach, 7)
            time.sleep(1.5)
            found["hover"] = measure(desk, 5, frames, windows)
            mover.wait()
            desk.move(5, 5)
            settle(desk, frames, windows)
        if "drag" in scenes:
            dragged = desk.home / "dragged.txt"
            dragged.write_text("dragged\n")
            start = desk.start_drag_source(args.build / "bench/drag_source", dragged).centre
            target = (r.right - 20 * scale, r.y + 20 * scale)
            desk.move(*start)
            desk.xdotool("mousedown", 1)
            for i in range(1, 41):
                desk.xdotool("mousemove", round(start[0] + (target[0] - start[0]) * i / 40),
                             round(start[1] + (target[1] - start[1]) * i / 40))
                time.sleep(0.02)
            time.sleep(2.0)  # the corner up, breathing
            found["drag"] = measure(desk, 5, frames, windows)
            # Let go over the source, which takes nothing.
            desk.xdotool("mousemove", *map(round, start))
            time.sleep(0.2)
            desk.xdotool("mouseup", 1)
        return found


def command_scene(args, scale):
    """The sweep from the rug's menu on a desktop with a 1177x730 window (at 1x)."""
    with Run(f"command-{scale}x") as run:
        desk, rug, windows, frames = one_rug_settled(run, 2559, 1600, scale, args.build)
        menu = desk.open_menu(*rug_in_window(rug.rect, scale).centre, button=3)
        kvastro, xvfb = desk.kvastro.pid, process(desk, "Xvfb").pid
        compositor = compositor_pid(desk)
        # The scene lasts about two seconds.
        profiler = profile_for(kvastro, 2.5)
        before = cpu_seconds(kvastro), cpu_seconds(xvfb), cpu_seconds(compositor)
        trace = CpuTrace(kvastro)
        start = time.monotonic()
        desk.choose(menu, "Fei alt på skrivebordet under")
        desk.move(5, 5)
        time.sleep(1.0)
        settle(desk, frames, windows, quiet=0.5)
        if profiler:
            profiler.wait()
        after = cpu_seconds(kvastro), cpu_seconds(xvfb), cpu_seconds(compositor)
        trace.stop()
        shown = frames.frames(windows, start)
        # Per second of animation: from the click to the last frame.
        seconds = shown[-1][0] - start if shown else 1
        # Its two parts: the half second in which the four corners rise and stay up, from the
        # first frame, and the flop after it.
        first = shown[0][0] if shown else start
        flop = first + 0.5
        parts = {"raised": trace.cores(first, flop),
                 "flop": trace.cores(flop, shown[-1][0] if shown else flop)}
        return figures(before, after, seconds, shown) | {"seconds": seconds} | parts


def start_and_memory(args, screens):
    """Start to every rug shown, and resident memory once at rest."""
    count = 2 if screens else 1
    with Run(f"start-{count}") as run:
        desk = Desktop(run, 2880 if screens else 1440, 900)
        start_plain_session(desk)
        for monitor in screens or []:
            desk.run("xrandr", "--setmonitor", *monitor)
        desk.move(5, 5)
        frames = Frames(desk, args.build / "bench/frame_counter")
        started = time.monotonic()
        desk.start_kvastro(rugs=count)
        rugs = desk.rug_windows()
        shown = wait_until("every rug painted", lambda: (
            t := [frames.first("damage", r.id) for r in rugs]) and all(t) and max(t))
        made = max(frames.first("create", r.id) or shown for r in rugs)
        settle(desk, frames, {r.id for r in rugs})
        time.sleep(1.0)
        status = dict(line.split(":", 1) for line in
                      Path(f"/proc/{desk.kvastro.pid}/status").read_text().splitlines())
        kib = lambda key: int(status[key].split()[0]) / 1024
        return {"start_ms": 1000 * (shown - started), "made_ms": 1000 * (made - started), "rss": kib("VmRSS"), "anon": kib("RssAnon"),
                "file": kib("RssFile"), "shmem": kib("RssShmem")}


def median_of(runs):
    return {key: statistics.median(r[key] for r in runs) for key in runs[0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=SOURCE_DIR / "build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scales", default="1,2")
    parser.add_argument("--only", default="hover,drag,idle,pointer,command,start")
    parser.add_argument("--no-compositor", action="store_true",
                        help="without picom, on a wallpaper: the rug cut to its frame")
    args = parser.parse_args()
    global COMPOSITOR
    COMPOSITOR = not args.no_compositor
    args.build = args.build.resolve()
    os.environ["KVASTRO_BIN"] = str(args.build / "app/kvastro")
    os.environ.setdefault("KVASTRO_E2E_SHOTS", tempfile.gettempdir() + "/kvastro-bench-shots")
    scenes = args.only.split(",")
    print(f"load average at start: {os.getloadavg()[0]:.2f} ({os.cpu_count()} cores)")
    print(f"{'scene':<16}{'kvastro':>9}{'X server':>10}{'picom':>8}{'fps':>7}{'px/frame':>10}")
    for scale in map(int, args.scales.split(",")):
        pointer = [s for s in ("hover", "drag", "idle", "pointer") if s in scenes]
        if pointer:
            runs = [pointer_scenes(args, scale, pointer) for _ in range(args.runs)]
            for s in pointer:
                row(f"{s} {scale}x", median_of([r[s] for r in runs]))
        if "command" in scenes:
            m = median_of([command_scene(args, scale) for _ in range(args.runs)])
            row(f"command {scale}x", m, f"  over {m['seconds']:.2f} s: Kvastro {m['raised']:.2f} "
                f"while raised, {m['flop']:.2f} in the flop")
    if "start" in scenes:
        for screens in (None, TWO_SCREENS):
            m = median_of([start_and_memory(args, screens) for _ in range(args.runs)])
            print(f"{'start, ' + ('two screens' if screens else 'one screen'):<24} "
                  f"{m['start_ms']:6.0f} ms to every rug shown (made at {m['made_ms']:.0f} ms); "
                  f"resident {m['rss']:.1f} MB "
                  f"(anonymous {m['anon']:.1f}, files {m['file']:.1f}, shared {m['shmem']:.1f})")
    print(f"load average at end: {os.getloadavg()[0]:.2f}")


def row(name, m, extra=""):
    print(f"{name:<16}{m['kvastro']:9.3f}{m['x']:10.3f}{m['picom']:8.3f}{m['fps']:7.1f}"
          f"{m['pixels']:10.0f}{extra}", flush=True)


if __name__ == "__main__":
    main()
