"""A private headless sway for end-to-end tests of the rug's layer surfaces. sway refuses to run as
root, so when the test runs as root the compositor and every program on it run as the
unprivileged user nobody, in a temporary home and runtime folder of its own. headless sway has no
input devices: the pointer is driven through a virtual pointer (wayland_pointer), and what the
user would see is read back from grim's screenshots.

By hand, from this folder: KVASTRO_BIN=../../build/app/kvastro KVASTRO_WAYLAND_POINTER=
../../build/tests/e2e/wayland_pointer python3 -m unittest -v test_sway"""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import Desktop, _die_with_the_test, kvastro_binary, screenshot_dir, wait_until
from screen_geometry import Image, Rect

BACKGROUND = (0x3A, 0x6E, 0xA5)
TOOLS = ["sway", "swaymsg", "grim", "swaybg", "setpriv"]


def pointer_driver():
    path = os.environ.get("KVASTRO_WAYLAND_POINTER", "")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError("KVASTRO_WAYLAND_POINTER must name the built wayland_pointer (ctest sets it)")
    return path


class SwayDesktop:
    """One headless sway for one test, with outputs of 1280 x 800. Everything it starts runs in its
    own process group and is stopped by that id in cleanup(), which it registers with the test."""

    def __init__(self, test, width=1280, height=800, scale=1, bar=False):
        for tool in TOOLS:
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} is not installed (tools/install-deps test)")
        self.test = test
        self.shot_prefix = "sway_" + test.id().split(".")[-1]
        self.procs = []
        self.pointer = None
        self.size = (width, height)
        self.root = Path(tempfile.mkdtemp(prefix="kvastro-sway-"))
        test.addCleanup(self.cleanup)
        self.home = self.root / "home"
        self.desktop_dir = self.home / "Desktop"
        self.rug_dir = self.desktop_dir / ".kvastro"
        self.runtime = self.root / "runtime"
        self.logs = self.root / "logs"
        for d in (self.desktop_dir, self.logs, self.runtime, self.home / ".config"):
            d.mkdir(parents=True)
        (self.home / ".config/user-dirs.dirs").write_text('XDG_DESKTOP_DIR="$HOME/Desktop"\n')
        # Opening a folder only writes down what was to be opened.
        self.opened_log = self.root / "opened.log"
        bin_dir = self.root / "bin"
        bin_dir.mkdir()
        (bin_dir / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
        (bin_dir / "xdg-open").chmod(0o755)
        self.config = self.root / "sway.config"
        self.config.write_text(
            f"output HEADLESS-1 resolution {width}x{height} position 0 0 scale {scale}\n"
            f"output * bg #3a6ea5 solid_color\n"
            "xwayland disable\n"
            "default_border none\n"
            "default_floating_border none\n"
            'for_window [app_id="drag_source"] floating enable, move position 40 40\n'
            # A panel along the top whose zone windows and the rug keep out of.
            + ("bar {\n  id top\n  position top\n  mode dock\n"
               "  colors {\n    background #202020\n  }\n}\n" if bar else ""))
        self.user = None
        if os.getuid() == 0:
            self.user = pwd.getpwnam("nobody")
        self.own(self.root)
        os.chmod(self.runtime, 0o700)
        self.env = {
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "LANG": "C.UTF-8",
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
        }
        self._start_sway()

    # ----- processes

    def own(self, path):
        """Hands path (and what it holds) to the user the desktop runs as."""
        if not self.user:
            return
        for p in [Path(path), *Path(path).rglob("*")]:
            os.lchown(p, self.user.pw_uid, self.user.pw_gid)

    def _as_user(self, argv):
        if not self.user:
            return list(map(str, argv))
        return ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                "--clear-groups", "--", *map(str, argv)]

    def spawn(self, name, argv, env=None, stdin=subprocess.DEVNULL, stdout=None):
        log = open(self.logs / f"{name}.log", "ab")
        proc = subprocess.Popen(self._as_user(argv), env={**self.env, **(env or {})}, cwd=self.home,
                                stdin=stdin, stdout=stdout or log, stderr=log,
                                start_new_session=True, preexec_fn=_die_with_the_test)
        log.close()
        proc.name = name
        self.procs.append(proc)
        return proc

    def run(self, *argv, check=True, timeout=20, env=None):
        out = subprocess.run(self._as_user(argv), env={**self.env, **(env or {})}, cwd=self.home,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if check and out.returncode != 0:
            raise AssertionError(f"{' '.join(map(str, argv))} failed: {out.stderr.decode(errors='replace')}")
        return out.stdout

    def log(self, name):
        try:
            return (self.logs / f"{name}.log").read_text(errors="replace")
        except OSError:
            return ""

    def cleanup(self):
        if self.pointer and self.pointer.stdin:
            self.pointer.stdin.close()
        for proc in reversed(self.procs):
            Desktop.stop(proc)
        self.procs.clear()
        if os.environ.get("KVASTRO_E2E_KEEP"):
            print(f"kept {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def _start_sway(self):
        self.sway = self.spawn("sway", ["sway", "--config", self.config])
        socket = wait_until("sway's Wayland socket", lambda: next(
            (p for p in self.runtime.glob("wayland-*") if not p.name.endswith(".lock")), None)
            or (not running(self.sway) and "exited"))
        if socket == "exited":
            raise AssertionError(f"sway exited: {self.log('sway')}")
        ipc = wait_until("sway's IPC socket", lambda: next(self.runtime.glob("sway-ipc.*"), None))
        self.env["WAYLAND_DISPLAY"] = socket.name
        self.env["SWAYSOCK"] = str(ipc)
        wait_until("sway to answer", lambda: self.outputs())

    # ----- the compositor

    def swaymsg(self, *args, check=True):
        return json.loads(self.run("swaymsg", "-r", *args, check=check) or b"null")

    def outputs(self):
        return [o for o in self.swaymsg("-t", "get_outputs", check=False) or [] if o.get("active")]

    def output_rect(self, name):
        o = next(o for o in self.outputs() if o["name"] == name)
        r = o["rect"]
        return Rect(r["x"], r["y"], r["width"], r["height"])

    def toplevels(self, rects=False):
        """The windows sway manages, as (app_id or name, pid), or with rects their places too."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                r = node["rect"]
                found.append((node.get("app_id") or node.get("name"), node["pid"],
                              Rect(r["x"], r["y"], r["width"], r["height"])) if rects else
                             (node.get("app_id") or node.get("name"), node["pid"]))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("-t", "get_tree"))
        return found

    def add_output(self):
        """A second output beside the first; its name."""
        before = {o["name"] for o in self.outputs()}
        self.swaymsg("create_output")
        name = wait_until("the new output", lambda: next(
            (o["name"] for o in self.outputs() if o["name"] not in before), None))
        self.swaymsg("output", name, "resolution", f"{self.size[0]}x{self.size[1]}",
                     "position", str(self.size[0]), "0")
        wait_until("the new output's place", lambda: self.output_rect(name).x == self.size[0])
        # The pointer's absolute moves span the layout, which is wider now.
        if self.pointer:
            self.pointer.stdin.close()
            Desktop.stop(self.pointer)
            self.procs.remove(self.pointer)
            self.pointer = None
        return name

    # ----- looking

    def screenshot(self, output="HEADLESS-1", rect=None):
        """The output as grim sees it, in layout coordinates (at its scale: device pixels)."""
        raw = self.run("grim", "-t", "ppm", "-o", output, "-")
        o = self.output_rect(output)
        image = Image.from_ppm(raw, (int(o.x), int(o.y)))
        return image.region(rect) if rect else image

    def menu_at(self, at, output="HEADLESS-1"):
        """The light box of a menu whose top left corner lies at the point at: its inside, less
        the frame. Looked for clear of the pointer's arrow, which sits on that corner."""
        shot = self.screenshot(output)
        x0, y0 = int(at[0]) + 30, int(at[1]) + 3
        light = lambda p: min(p) > 0xD8
        if not light(shot.pixel(x0, y0)):
            return None
        left, right, top, bottom = x0, x0, y0, y0
        while light(shot.pixel(left - 1, y0)):
            left -= 1
        while light(shot.pixel(right + 1, y0)):
            right += 1
        # Down the right margin, which no text reaches.
        while light(shot.pixel(right - 2, top - 1)):
            top -= 1
        while light(shot.pixel(right - 2, bottom + 1)):
            bottom += 1
        return Rect(left, top, right - left + 1, bottom - top + 1)

    def save(self, image, name):
        folder = screenshot_dir()
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / f"{self.shot_prefix}_{name}.png"
        subprocess.run(["convert", "ppm:-", str(path)], input=image.to_ppm(), check=True)
        return path

    def wait_still(self, what, output="HEADLESS-1", timeout=10.0):
        previous = self.screenshot(output)

        def settled():
            nonlocal previous
            time.sleep(0.25)
            current = self.screenshot(output)
            same = current.data == previous.data
            previous = current
            return current if same else None

        return wait_until(what, settled, timeout=timeout, interval=0)

    # ----- the pointer

    def _pointer(self):
        if not self.pointer:
            width = sum(int(o["rect"]["width"]) for o in self.outputs())
            height = max(int(o["rect"]["height"]) for o in self.outputs())
            self.pointer_extent = (width, height)
            self.pointer = self.spawn("wayland_pointer", [pointer_driver(), width, height],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        return self.pointer

    def _say(self, line):
        pointer = self._pointer()
        pointer.stdin.write((line + "\n").encode())
        pointer.stdin.flush()
        answer = pointer.stdout.readline()
        if answer.strip() != b"ok":
            raise AssertionError(f"the pointer driver did not answer {line!r}: {self.log('wayland_pointer')}")

    def move(self, x, y):
        self._say(f"move {x} {y}")

    def press(self, button="left"):
        self._say(f"press {button}")

    def release(self, button="left"):
        self._say(f"release {button}")

    def click(self, x, y, button="left"):
        self.move(x, y)
        self.press(button)
        self.release(button)

    def glide(self, start, end, steps=20, pause=0.02):
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i / steps,
                      start[1] + (end[1] - start[1]) * i / steps)
            time.sleep(pause)

    # ----- Kvastro

    def start_kvastro(self, arguments=(), outputs=("HEADLESS-1",)):
        proc = self.spawn("kvastro", [kvastro_binary(), *arguments])
        self.kvastro = proc
        for output in outputs:
            o = self.output_rect(output)

            def shown():
                shot = self.screenshot(output)
                # At a scale above 1 the screenshot has the output's device pixels.
                scale = shot.width / o.w
                return not near_background(shot.pixel(o.x + o.w / 2 * scale, o.y + o.h / 2 * scale))

            wait_until(f"the rug on {output}", lambda: not running(proc) or shown(), timeout=20)
        if not running(proc):
            raise AssertionError(f"kvastro exited at start: {self.log('kvastro')}")
        return proc

    def start_drag_source(self, program, *files):
        source = self.spawn("drag_source", [program, *map(str, files)],
                            env={"QT_QPA_PLATFORM": "wayland"})
        # Floated to (40, 40) of the focused output by the config, once sway has applied the rule
        # and the program has drawn itself at that size.
        frame = wait_until("the drag source's window in its place", lambda: next(
            (r for name, pid, r in self.toplevels(rects=True)
             if pid == source.pid and r.w == 160 and r.h == 120), None))
        time.sleep(0.5)
        return frame, source

    # Read as on the X desktop.
    opened = Desktop.opened
    cpu_ticks = Desktop.cpu_ticks


running = Desktop.running


def near_background(colour, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, BACKGROUND))
