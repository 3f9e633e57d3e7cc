"""A long move to another disk: the rug shows how far it is, its menus open meanwhile, and quitting
in the middle ends the program at once with every item whole in exactly one place."""

import ctypes
import os
import signal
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

    def assert_ended_losing_nothing(self, desk, archive):
        wait_until("kvastro to quit", lambda: not desk.running(desk.kvastro), timeout=10)
        self.assertEqual(desk.kvastro.wait(5), 0)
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
