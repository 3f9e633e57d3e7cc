"""What stayed behind: a sweep that leaves items where they were says so in one desktop notification,
and a Desktop folder that is the home folder is never swept whole."""

import unittest

from harness import Desktop, names, wait_until
from test_long_move import mount_scratch_tmpfs


class WhatStayedTest(unittest.TestCase):
    def sweep_from_the_tray(self, desk):
        desk.start_notification_server()
        desk.start_session(desktop_icons=False)
        desk.start_kvastro()
        icon = desk.tray_icon()
        desk.choose(desk.open_menu(*icon.rect.centre, button=1), "Fei alt på skrivebordet under")

    def test_a_desktop_that_is_home_is_not_swept_and_the_user_is_told(self):
        desk = Desktop(self)
        (desk.home / ".config/user-dirs.dirs").write_text('XDG_DESKTOP_DIR="$HOME/"\n')
        (desk.home / "Documents").mkdir()
        (desk.home / "Documents/letter.txt").write_text("dear\n")
        (desk.home / "notes.txt").write_text("notes\n")
        self.sweep_from_the_tray(desk)

        (shown,) = wait_until("the notification", desk.notifications)
        self.assertEqual(shown["app"], "Kvastro")
        self.assertEqual(shown["summary"], "Skrivebordet ble ikke feid under teppet")
        self.assertIn("skrivebordsmappen er hjemmemappen din", shown["body"])
        self.assertNotIn(".kvastro", names(desk.home), "nothing moved, and no rug folder was made")
        self.assertEqual((desk.home / "Documents/letter.txt").read_text(), "dear\n")
        self.assertEqual((desk.home / "notes.txt").read_text(), "notes\n")
        self.assertIn("is the home folder", desk.log("kvastro"), "the log says it too")

    def test_a_sweep_that_leaves_items_behind_says_which_and_why(self):
        desk = Desktop(self)
        (desk.desktop_dir / "notes.txt").write_text("notes\n")
        (desk.desktop_dir / "Photos").mkdir()
        # A mount point on the Desktop is never moved.
        mount_scratch_tmpfs(self, desk.desktop_dir / "disk")
        (desk.desktop_dir / "disk/inside.txt").write_text("on its own file system\n")
        self.sweep_from_the_tray(desk)

        wait_until("the sweep", lambda: names(desk.rug_dir) == ["Photos", "notes.txt"])
        (shown,) = wait_until("the notification", desk.notifications)
        self.assertEqual(shown["summary"], "1 av 3 ble ikke feid under teppet")
        self.assertTrue(shown["body"].startswith("«disk» "), shown["body"])
        self.assertEqual(names(desk.desktop_dir), [".kvastro", "disk"])

    def test_nothing_is_said_when_everything_moved(self):
        desk = Desktop(self)
        (desk.desktop_dir / "notes.txt").write_text("notes\n")
        self.sweep_from_the_tray(desk)
        wait_until("the sweep", lambda: names(desk.rug_dir) == ["notes.txt"])
        # Give a notification time to come, were one sent.
        desk.choose(desk.open_menu(*desk.tray_icon().rect.centre, button=1), "Kikk under teppet")
        wait_until("the peek", desk.opened)
        self.assertEqual(desk.notifications(), [])


if __name__ == "__main__":
    unittest.main()
