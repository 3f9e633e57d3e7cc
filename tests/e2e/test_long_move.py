"""A long move to another disk: the rug shows how far it is, its menus open meanwhile, and quitting
in the middle ends the program at once with every item whole in exactly one place."""

import ctypes
import os
import signal
import time
import unittest

from harness import Desktop, names, normalised, wait_until
from screen_geometry import rug_in_window

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
MNT_DETACH = 2
# Empty files: each costs a copy all the same, while removing one takes no blocks back, so the
# copy is most of the move (a quit during the removal lets the move finish).
FILES = 250000

_libc = ctypes.CDLL(None, use_errno=True)


def mount_scratch_tmpfs(test, where):
    """A tmpfs at where, in mounts of this test process's own (which Kvastro, started after, shares)."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting a scratch tmpfs needs root")
    if _libc.unshare(CLONE_NEWNS) != 0 or _libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise unittest.SkipTest(f"no mounts of its own: {os.strerror(ctypes.get_errno())}")
    where.mkdir(parents=True, exist_ok=True)
    if _libc.mount(b"tmpfs", bytes(where), b"tmpfs", 0, b"size=1g") != 0:
        raise unittest.SkipTest(f"cannot mount a tmpfs: {os.strerror(ctypes.get_errno())}")
    test.addCleanup(lambda: _libc.umount2(bytes(where), MNT_DETACH))


def partial_copies(folder):
    return [name for name in names(folder) if name.startswith(".kvastro-partial")]


class LongMoveTest(unittest.TestCase):
    def start_long_sweep(self):
        """Kvastro sweeping a folder of many files onto another disk, the copy under way."""
        desk = Desktop(self)
        mount_scratch_tmpfs(self, desk.rug_dir)
        archive = desk.desktop_dir / "archive"
        archive.mkdir()
        for i in range(FILES):
            (archive / f"{i:06}.txt").touch()
        (desk.desktop_dir / "later.txt").write_text("swept after the archive\n")
        desk.start_session(desktop_icons=False)
        desk.start_kvastro()
        icon = desk.tray_icon()
        desk.choose(desk.open_menu(*icon.rect.centre, button=1), "Fei alt på skrivebordet under")
        wait_until("the copy to start", lambda: partial_copies(desk.rug_dir), timeout=20)
        return desk, archive, icon

    def assert_ended_losing_nothing(self, desk, archive, status=0):
        wait_until("kvastro to quit", lambda: not desk.running(desk.kvastro), timeout=10)
        self.assertEqual(desk.kvastro.wait(5), status)
        self.assertEqual(partial_copies(desk.rug_dir), [])
        self.assertEqual(partial_copies(desk.desktop_dir), [])
        # The archive was being copied: it is whole on the Desktop or whole under the rug.
        here, there = archive.exists(), (desk.rug_dir / "archive").exists()
        self.assertNotEqual(here, there)
        moved = desk.rug_dir / "archive" if there else archive
        self.assertEqual(len(names(moved)), FILES)
        self.assertTrue(all((moved / f"{i:06}.txt").is_file() for i in range(0, FILES, 997)))
        # What was not started stays.
        self.assertTrue((desk.desktop_dir / "later.txt").exists() != (desk.rug_dir / "later.txt").exists())

    def test_menus_open_during_a_long_move_and_quitting_loses_nothing(self):
        desk, archive, icon = self.start_long_sweep()
        (rug,) = desk.rug_windows()
        cx, cy = rug_in_window(rug.rect).centre

        menu = desk.open_menu(cx, cy, button=3)
        self.assertTrue(archive.exists(), "the menu opened while the move went on")
        self.assertTrue(menu[1][0][0].endswith("under teppet"), menu[1])
        # By now the rug shows how far the move is.
        desk.screenshot("context-menu-during-the-move")
        desk.key("Escape")
        wait_until("the menu to close", lambda: desk.geometry(menu[0].id) is None)

        # The rug's tool tip says how far the sweep is.
        desk.move(cx + 10, cy + 10)
        desk.move(cx, cy)
        tip = wait_until("the tool tip", lambda: desk.tool_tip([rug]), timeout=10)
        lines = [normalised(text) for text, _ in desk.read_text(tip.rect)]
        desk.screenshot("tool-tip-during-the-move")
        self.assertRegex(" ".join(lines), r"^Feier under teppet: \d+ av 2\b")
        self.assertTrue(archive.exists(), "the tip showed while the move went on")
        desk.move(5, 5)

        desk.choose(desk.open_menu(*icon.rect.centre, button=1), "Avslutt Kvastro")
        self.assert_ended_losing_nothing(desk, archive)

    def test_the_session_ending_in_the_middle_loses_nothing(self):
        desk, archive, _ = self.start_long_sweep()
        desk.kvastro.send_signal(signal.SIGTERM)
        self.assert_ended_losing_nothing(desk, archive)

    def test_a_terminal_or_session_hanging_up_stops_as_sigterm_does(self):
        desk, archive, _ = self.start_long_sweep()
        desk.kvastro.send_signal(signal.SIGHUP)
        self.assert_ended_losing_nothing(desk, archive)

    def test_a_second_signal_ends_at_once(self):
        desk, archive, _ = self.start_long_sweep()
        # Once the copy is in place its source is being removed, which a quit lets finish.
        wait_until("the copy to be in place", lambda: (desk.rug_dir / "archive").exists(), timeout=120)
        desk.kvastro.send_signal(signal.SIGTERM)
        time.sleep(0.2)  # two signals too close together would be one
        self.assertTrue(desk.running(desk.kvastro), "the first signal's quit is still under way")
        desk.kvastro.send_signal(signal.SIGTERM)
        wait_until("kvastro to end", lambda: not desk.running(desk.kvastro), timeout=2)
        self.assertEqual(desk.kvastro.wait(5), -signal.SIGTERM)
        # Killed while the source went: the copy is whole, so nothing is lost.
        self.assertEqual(len(names(desk.rug_dir / "archive")), FILES)

    def test_the_display_going_away_stops_the_move_cleanly(self):
        desk, archive, _ = self.start_long_sweep()
        xvfb = next(proc for proc in desk.procs if proc.name == "Xvfb")
        desk.stop(xvfb)
        # Qt ends the program when its display goes; the move is stopped first, as a quit does.
        self.assert_ended_losing_nothing(desk, archive, status=1)
        self.assertNotIn("runtime error", desk.log("kvastro"))
        self.assertNotIn("AddressSanitizer", desk.log("kvastro"))
