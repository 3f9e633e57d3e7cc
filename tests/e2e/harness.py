"""A private X desktop for end-to-end tests: Xvfb, a window manager, a compositor, a panel with a
tray, the desktop icons of a real file manager, and Kvastro itself, all started by the test and
stopped again by process id. Pointer and keyboard go through XTEST (xdotool); what the user would
see is read back from screenshots, window properties and the files in a temporary home.

By hand, from this folder: KVASTRO_BIN=../../build/app/kvastro python3 -m unittest -v test_menus
(KVASTRO_E2E_SHOTS names the screenshot folder; KVASTRO_E2E_KEEP=1 keeps each test's home and logs)."""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

from desktop_config import write_config
from screen_geometry import Image, Rect, near

DESKTOP_COLOUR = (0x3A, 0x6E, 0xA5)
PANEL_COLOUR = (0x20, 0x20, 0x20)

TOOLS = ["Xvfb", "openbox", "picom", "tint2", "pcmanfm", "xdotool", "xprop", "xwininfo", "import",
         "convert", "xrandr", "dbus-daemon"]


_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_the_test():
    # Should the test itself be killed (a timeout), what it started goes too.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _xlib():
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def kvastro_binary():
    path = os.environ.get("KVASTRO_BIN", "")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError("KVASTRO_BIN must name the built kvastro program (ctest sets it)")
    return path


def screenshot_dir():
    return Path(os.environ.get("KVASTRO_E2E_SHOTS", tempfile.gettempdir() + "/kvastro-e2e-screenshots"))


def wait_until(what, probe, timeout=15.0, interval=0.1):
    """Polls probe() until it returns something truthy; fails the test with `what` on timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what} (last: {last!r})")
        time.sleep(interval)


def names(folder):
    """The names in a folder, sorted; none for a folder that is not there."""
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def normalised(text):
    """Menu text as OCR reads it: an en dash comes back as a hyphen."""
    return " ".join(text.replace("\u2013", "-").split())


@dataclass
class Window:
    id: int
    rect: Rect


class Desktop:
    """One X desktop for one test. Everything it starts runs in its own session and process group
    and is stopped by that id in cleanup(), which the test registers with addCleanup."""

    def __init__(self, test, width=1440, height=900):
        for tool in TOOLS:
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} is not installed (tools/install-deps test)")
        self.test = test
        self.shot_prefix = test.id().split(".", 1)[-1]
        self.procs = []
        self.root = Path(tempfile.mkdtemp(prefix="kvastro-e2e-"))
        test.addCleanup(self.cleanup)
        self.home = self.root / "home"
        self.desktop_dir = self.home / "Desktop"
        self.rug_dir = self.desktop_dir / ".kvastro"
        self.opened_log = self.root / "opened.log"
        self.logs = self.root / "logs"
        for d in (self.desktop_dir, self.logs, self.root / "bin", self.root / "runtime"):
            d.mkdir(parents=True)
        os.chmod(self.root / "runtime", 0o700)
        self.env = self._environment()
        write_config(self.home, self.root / "bin", self.opened_log)
        self._start_x(width, height)

    # ----- processes

    def _environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "DBUS_", "GTK_", "WAYLAND", "KDE_", "GNOME_"))
               and k not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION")}
        env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_STATE_HOME": str(self.home / ".local/state"),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "PATH": f"{self.root / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # Keep the file manager to plain local files: no volume monitors or fuse daemons.
            "GIO_USE_VFS": "local",
            "GIO_USE_VOLUME_MONITOR": "unix",
            "GVFS_DISABLE_FUSE": "1",
            "NO_AT_BRIDGE": "1",
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "0",
        })
        return env

    def spawn(self, name, argv, pass_fds=(), stdout=None):
        log = open(self.logs / f"{name}.log", "ab")
        proc = subprocess.Popen(argv, env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                                stdout=stdout or log, stderr=log, pass_fds=pass_fds,
                                start_new_session=True, preexec_fn=_die_with_the_test)
        log.close()
        proc.name = name
        self.procs.append(proc)
        return proc

    def cleanup(self):
        for proc in reversed(self.procs):
            self.stop(proc)
        self.procs.clear()
        if os.environ.get("KVASTRO_E2E_KEEP"):
            print(f"kept {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def stop(proc):
        """Ends a process this desktop spawned, and whatever it started in its group."""
        # Signal the group while its leader is still unreaped, so the id cannot belong to anyone else.
        if proc.returncode is None:
            for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
                try:
                    os.killpg(proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    proc.wait(grace)
                    break
                except subprocess.TimeoutExpired:
                    continue
            try:
                os.killpg(proc.pid, signal.SIGKILL)  # whatever the leader left behind
            except ProcessLookupError:
                pass
        if proc.returncode is None:
            proc.wait(5)
        if proc.stdout:
            proc.stdout.close()

    @staticmethod
    def running(proc):
        """True while the process has not exited; never reaps it."""
        try:
            stat = Path(f"/proc/{proc.pid}/stat").read_text()
        except OSError:
            return False
        return stat.rsplit(")", 1)[1].split()[0] not in ("Z", "X")

    def run(self, *argv, check=True, timeout=20):
        out = subprocess.run(argv, env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=timeout)
        if check and out.returncode != 0:
            raise AssertionError(f"{' '.join(map(str, argv))} failed: {out.stderr.decode(errors='replace')}")
        return out.stdout.decode(errors="replace")

    # ----- start-up

    def _start_x(self, width, height):
        read_fd, write_fd = os.pipe()
        self.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
                            "-nolisten", "tcp", "-noreset", "+extension", "COMPOSITE",
                            "+extension", "RANDR"], pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_fd, 16) if ready else b""
            if not chunk:
                os.close(read_fd)
                raise AssertionError(f"Xvfb gave no display number: {self.log('Xvfb')}")
            number += chunk
        os.close(read_fd)
        self.env["DISPLAY"] = f":{int(number)}"

        bus = self.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise AssertionError(f"no session bus: {self.log('dbus-daemon')}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_session(self, desktop_icons=True, panel=True, compositor=True):
        """The window manager, the compositor, the panel with its tray and the desktop icons."""
        self.spawn("openbox", ["openbox", "--sm-disable", "--config-file",
                               str(self.home / ".config/openbox/rc.xml")])
        wait_until("the window manager", lambda: "window id" in self.root_prop("_NET_SUPPORTING_WM_CHECK"))
        if compositor:
            self.start_compositor()
        if panel:
            self.start_panel()
        if desktop_icons:
            self.spawn("pcmanfm-desktop", ["pcmanfm", "--desktop"])
            wait_until("the desktop icons window", self.desktop_window)
            wait_until("the desktop colour", lambda: near(self.screenshot().pixel(
                self.screen_size()[0] - 5, 5), DESKTOP_COLOUR))

    def _cm_owner(self):
        """The window that owns the screen's compositing manager selection; 0 for none."""
        xlib = _xlib()
        display = xlib.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            return 0
        try:
            return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, b"_NET_WM_CM_S0", False))
        finally:
            xlib.XCloseDisplay(display)

    def start_compositor(self):
        """picom, as the session's compositing manager; its process."""
        self.compositor = self.spawn("picom", ["picom", "--config", "/dev/null", "--backend", "xrender",
                                               "--no-fading-openclose"])
        wait_until("the compositor", lambda: self._cm_owner() != 0)
        return self.compositor

    def stop_compositor(self):
        self.stop(self.compositor)
        wait_until("the compositor to go", lambda: self._cm_owner() == 0)

    def set_root_background(self, *hsetroot_args):
        """Sets the root window's background picture, as a wallpaper setter does (_XROOTPMAP_ID)."""
        self.run("hsetroot", *hsetroot_args)
        wait_until("the root's background picture", lambda: "pixmap id" in self.root_prop("_XROOTPMAP_ID"))

    def start_panel(self):
        """The panel, with its task list and tray, along the bottom."""
        self.spawn("tint2", ["tint2", "-c", str(self.home / ".config/tint2/tint2rc")])
        wait_until("the panel's strut", lambda: self.work_area().h < self.screen_size()[1])

    def log(self, name):
        try:
            return (self.logs / f"{name}.log").read_text(errors="replace")[-3000:]
        except OSError:
            return ""

    # ----- reading the X server

    def root_prop(self, name):
        return self.run("xprop", "-root", name, check=False)

    def window_prop(self, window, name):
        return self.run("xprop", "-id", str(window), name, check=False)

    @staticmethod
    def _window_ids(text):
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", text.split("#", 1)[-1])] if "#" in text else []

    def client_list(self, stacking=False):
        return self._window_ids(self.root_prop("_NET_CLIENT_LIST_STACKING" if stacking else "_NET_CLIENT_LIST"))

    def active_window(self):
        ids = self._window_ids(self.root_prop("_NET_ACTIVE_WINDOW"))
        return ids[0] if ids else None

    def window_pid(self, window):
        m = re.search(r"= (\d+)", self.window_prop(window, "_NET_WM_PID"))
        return int(m.group(1)) if m else None

    def geometry(self, window):
        info = self.run("xwininfo", "-id", str(window), check=False)
        num = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
        if "Map State: IsViewable" not in info:
            return None
        return Rect(num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height"))

    def desktop_window(self):
        for w in self.client_list():
            if "_NET_WM_WINDOW_TYPE_DESKTOP" in self.window_prop(w, "_NET_WM_WINDOW_TYPE"):
                return w
        return None

    def screen_size(self):
        m = re.search(r"current (\d+) x (\d+)", self.run("xrandr", "--current"))
        return int(m.group(1)), int(m.group(2))

    def work_area(self):
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.root_prop("_NET_WORKAREA"))
        if not m:
            return Rect(0, 0, *self.screen_size())
        return Rect(*map(int, m.groups()))

    def monitors(self):
        """The RandR monitors, primary first, as Qt lists its screens."""
        found = []
        for line in self.run("xrandr", "--listmonitors").splitlines()[1:]:
            m = re.match(r"\s*\d+:\s+\+?(\*?)\S+\s+(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", line)
            if m:
                w, h, x, y = map(int, m.groups()[1:])
                found.append((m.group(1) != "*", Rect(x, y, w, h)))
        return [rect for _, rect in sorted(found, key=lambda item: item[0])]

    def screenshot(self, name=None, rect=None):
        """The screen as the compositor shows it; saved as PNG under the screenshot folder when named."""
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                             capture_output=True, timeout=30, check=True).stdout
        image = Image.from_ppm(raw)
        if rect is not None:
            image = image.region(rect)
        if name:
            self.save(image, name)
        return image

    def save(self, image, name):
        folder = screenshot_dir()
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / f"{self.shot_prefix}-{name}.png"
        subprocess.run(["convert", "ppm:-", str(path)], input=image.to_ppm(), check=True)
        return path

    # ----- driving the pointer and keyboard

    def xdotool(self, *args):
        return self.run("xdotool", *map(str, args))

    def pointer(self):
        out = self.xdotool("getmouselocation", "--shell")
        return int(re.search(r"X=(-?\d+)", out).group(1)), int(re.search(r"Y=(-?\d+)", out).group(1))

    def move(self, x, y):
        # --sync waits for the pointer to move, which it never does when it is there already.
        if self.pointer() != (round(x), round(y)):
            self.xdotool("mousemove", "--sync", round(x), round(y))

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.xdotool("click", "--repeat", repeat, "--delay", 80, button)

    def key(self, *keys):
        self.xdotool("key", "--delay", 60, *keys)

    # ----- text on screen

    def read_text(self, rect):
        """The lines of dark text on a light ground (a menu) in rect, top to bottom, each with its box
        in screen coordinates. Each line is read on its own, so a greyed-out line is read as well as
        the black ones."""
        if not shutil.which("tesseract"):
            raise unittest.SkipTest("tesseract is not installed (tools/install-deps test)")
        image = self.screenshot(rect=rect)
        ink_rows = []
        stride = image.width * 3
        for y in range(image.height):
            row = image.data[y * stride: (y + 1) * stride]
            xs = [x for x in range(4, image.width - 4) if row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < 3 * 235]
            ink_rows.append((min(xs), max(xs)) if xs else None)
        bands, top = [], None
        for y, ink in enumerate(ink_rows + [None]):
            if ink and top is None:
                top = y
            elif not ink and top is not None:
                if y - top >= 5:  # thinner runs are separators and frames
                    bands.append((top, y))
                top = None
        lines, readers = [], []
        for top, bottom in bands:
            left = min(ink_rows[y][0] for y in range(top, bottom))
            right = max(ink_rows[y][1] for y in range(top, bottom)) + 1
            box = Rect(image.origin[0] + left, image.origin[1] + top, right - left, bottom - top)
            pad = Rect(box.x - 3, box.y - 3, box.w + 6, box.h + 6).intersected(
                Rect(image.origin[0], image.origin[1], image.width, image.height))
            reader = subprocess.Popen(
                "convert ppm:- -colorspace Gray -normalize -resize 300% png:- | "
                "tesseract stdin stdout -l nor --psm 7",
                shell=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                env={**os.environ, "OMP_THREAD_LIMIT": "1"})
            reader.stdin.write(image.region(pad).to_ppm())
            reader.stdin.close()
            readers.append((reader, box))
        for reader, box in readers:
            text = reader.stdout.read().decode()
            reader.stdout.close()
            reader.wait()
            lines.append((" ".join(text.split()), box))
        return lines

    def read_words(self, rect):
        """The words that OCR finds in rect, each with its box in screen coordinates."""
        if not shutil.which("tesseract"):
            raise unittest.SkipTest("tesseract is not installed (tools/install-deps test)")
        scale = 3
        tsv = subprocess.run(
            f"convert ppm:- -colorspace Gray -resize {scale * 100}% png:- | tesseract stdin stdout -l nor tsv",
            shell=True, input=self.screenshot(rect=rect).to_ppm(), capture_output=True, check=True,
            env={**os.environ, "OMP_THREAD_LIMIT": "1"}).stdout.decode()
        words = []
        for row in tsv.splitlines()[1:]:
            f = row.split("\t")
            if len(f) >= 12 and f[11].strip():
                left, top, w, h = (int(v) / scale for v in f[6:10])
                words.append((f[11].strip(), Rect(rect.x + left, rect.y + top, w, h)))
        return words

    # ----- Kvastro

    def start_kvastro(self, rugs=1, program=None, arguments=()):
        proc = self.spawn("kvastro", [program or kvastro_binary(), *arguments])
        self.kvastro = proc
        wait_until(f"{rugs} rug window(s)", lambda: len(self.rug_windows()) == rugs or not self.running(proc),
                   timeout=20)
        if not self.running(proc):
            raise AssertionError(f"kvastro exited at start: {self.log('kvastro')}")
        return proc

    def kvastro_windows(self):
        """Kvastro's viewable windows of any kind (rugs, the tray icon, open menus)."""
        out = self.run("xdotool", "search", "--onlyvisible", "--pid", str(self.kvastro.pid), check=False)
        found = []
        for w in map(int, out.split()):
            rect = self.geometry(w)
            if rect is not None and rect.w > 1:
                found.append(Window(w, rect))
        return found

    def start_drag_source(self, program, *files):
        """Starts the small window that drags files as a file manager does (bench/drag_source)
        and waits for it to show; its place on the screen."""
        source = self.spawn("drag_source", [str(program), *map(str, files)])
        window = wait_until("the drag source's window", lambda: next(
            (w for w in self.run("xdotool", "search", "--onlyvisible", "--pid", str(source.pid),
                                 check=False).split()), None))
        return wait_until("its place", lambda: self.geometry(int(window)))

    def rug_windows(self):
        """The rug windows, left to right: Kvastro's only windows that are 620 pixels wide or more."""
        return sorted((w for w in self.kvastro_windows() if w.rect.w >= 600), key=lambda w: w.rect.x)

    def tool_tip(self, rugs=()):
        """Kvastro's tool tip on screen, or none: its viewable window that is no rug, not in the
        panel, and one or two lines high."""
        panel = self.panel()
        for w in self.kvastro_windows():
            if w.rect.w >= 600 or w.rect.h > 60 or any(r.id == w.id for r in rugs):
                continue
            if panel and panel.rect.contains(*w.rect.centre):
                continue
            return w
        return None

    def panel(self):
        for w in self.client_list():
            if "_NET_WM_WINDOW_TYPE_DOCK" in self.window_prop(w, "_NET_WM_WINDOW_TYPE"):
                return Window(w, self.geometry(w))
        return None

    def tray_icon(self):
        """Kvastro's icon as the panel's tray shows it."""
        panel = self.panel()

        def docked():
            for w in self.kvastro_windows():
                if panel and panel.rect.contains(*w.rect.centre) and w.rect.w < 100:
                    return w
            return None

        return wait_until("the tray icon in the panel", docked)

    def open_menu(self, x, y, button):
        """Clicks at (x, y) and returns the Kvastro menu that opens, with its lines of text."""
        before = {w.id for w in self.kvastro_windows()}
        self.click(x, y, button)

        def menu():
            for w in self.kvastro_windows():
                if w.id not in before and w.rect.w < 600 and w.rect.h > 40:
                    return w
            return None

        window = wait_until("a menu", menu)
        self.wait_still(window.rect, "the menu to be drawn")
        return window, [(normalised(text), box) for text, box in self.read_text(window.rect)]

    def choose(self, menu, title):
        """Clicks the menu line that reads title and waits for the menu to close."""
        window, lines = menu
        for text, box in lines:
            if text.startswith(normalised(title)):
                self.click(*box.centre)
                wait_until("the menu to close", lambda: self.geometry(window.id) is None, timeout=5)
                return
        raise AssertionError(f"no menu line {title!r} in {[t for t, _ in lines]}")

    def wait_still(self, rect, what, timeout=10.0):
        """Waits until two screenshots of rect a quarter second apart are identical; returns the last."""
        previous = self.screenshot(rect=rect)

        def settled():
            nonlocal previous
            time.sleep(0.25)
            current = self.screenshot(rect=rect)
            same = current.data == previous.data
            previous = current
            return current if same else None

        return wait_until(what, settled, timeout=timeout, interval=0)

    def most_change(self, rect, rest, seconds, name=None):
        """Watches rect for a while; the largest number of pixels that differed from rest. The frame
        that differed most is saved under name."""
        frames, deadline = [], time.monotonic() + seconds
        while time.monotonic() < deadline:
            frames.append(self.screenshot(rect=rect))
        scored = [(frame.differing_pixels(rest), i) for i, frame in enumerate(frames)]
        most, index = max(scored)
        if name:
            self.save(frames[index], name)
        return most

    def start_notification_server(self):
        """A notification server on this desktop's session bus that writes down what it shows."""
        self.notifications_log = self.root / "notifications.log"
        python = next((p for p in (sys.executable, "/usr/bin/python3") if p and subprocess.run(
            [p, "-c", "import gi"], capture_output=True).returncode == 0), None)
        if python is None:
            raise unittest.SkipTest("python3-gi is not installed (tools/install-deps test)")
        server = self.spawn("notifications", [python, str(Path(__file__).with_name("notification_server.py")),
                                              str(self.notifications_log)], stdout=subprocess.PIPE)
        if server.stdout.readline().strip() != b"ready":
            raise AssertionError(f"no notification server: {self.log('notifications')}")
        return server

    def notifications(self):
        """What the notification server was asked to show, in order."""
        try:
            return [json.loads(line) for line in self.notifications_log.read_text().splitlines()]
        except OSError:
            return []

    def opened(self):
        """What the program asked the desktop to open, one line per request."""
        try:
            return self.opened_log.read_text().splitlines()
        except OSError:
            return []

    def cpu_ticks(self, proc):
        fields = Path(f"/proc/{proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
