"""The rug's context menu and the tray icon's menu, read off the screen and clicked like a user
would, with their effect on the files in the home folder."""

import time
import unittest
from urllib.parse import unquote, urlparse

from harness import Desktop, names, wait_until
from screen_geometry import Rect, expected_rug_window, rug_in_window, same_place

COMMANDS = ["Kikk under teppet", "Løft teppet - legg alt tilbake", "Fei alt på skrivebordet under"]



def opened_path(line):
    return unquote(urlparse(line).path) if line.startswith("file:") else line


class ContextMenuTest(unittest.TestCase):
    def test_count_peek_sweep_and_quit(self):
        desk = Desktop(self)
        (desk.desktop_dir / "notes.txt").write_text("notes\n")
        (desk.desktop_dir / "Photos").mkdir()
        (desk.desktop_dir / "Photos/beach.jpg").write_bytes(b"\xff\xd8 not really a picture")
        (desk.desktop_dir / ".config-backup").write_text("hidden\n")
        desk.start_session()
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        cx, cy = rug_in_window(rug.rect).centre

        menu = desk.open_menu(cx, cy, button=3)
        desk.screenshot("context-menu")
        texts = [text for text, _ in menu[1]]
        self.assertEqual(texts[:4], ["Ingenting under teppet"] + COMMANDS)
        self.assertEqual(len(texts), 5, texts)
        self.assertEqual(texts[4].split()[0], "Avslutt")
        self.assertNotIn("Kvastro", texts[4], "the rug's quit item is plain \"Avslutt\"")
        self.assertTrue(texts[4].endswith("+Q"), f"quit shows its shortcut: {texts[4]}")

        desk.choose(menu, "Kikk under teppet")
        wait_until("the rug folder to be opened", desk.opened)
        self.assertEqual([opened_path(line) for line in desk.opened()], [str(desk.rug_dir)])
        self.assertTrue(desk.rug_dir.is_dir(), "peeking makes the folder it opens")

        desk.choose(desk.open_menu(cx, cy, button=3), "Fei alt på skrivebordet under")
        wait_until("the sweep", lambda: names(desk.rug_dir) == ["Photos", "notes.txt"])
        self.assertEqual(names(desk.desktop_dir), [".config-backup", ".kvastro"], "hidden items stay")
        self.assertEqual((desk.rug_dir / "Photos/beach.jpg").read_bytes(), b"\xff\xd8 not really a picture")

        (desk.rug_dir / ".swept-by-hand").write_text("hidden entries count too\n")
        menu = desk.open_menu(cx, cy, button=3)
        desk.screenshot("context-menu-count")
        self.assertEqual(menu[1][0][0], "3 ting under teppet")
        desk.key("Escape")
        wait_until("the menu to close", lambda: desk.geometry(menu[0].id) is None)

        # A double click peeks too, and leaves the rug where it is.
        desk.click(cx, cy, repeat=2)
        wait_until("a second peek", lambda: len(desk.opened()) == 2)
        self.assertEqual(opened_path(desk.opened()[1]), str(desk.rug_dir))
        self.assertEqual(desk.rug_windows()[0].rect, rug.rect)

        desk.choose(desk.open_menu(cx, cy, button=3), "Avslutt")
        wait_until("kvastro to quit", lambda: not desk.running(desk.kvastro), timeout=10)
        self.assertEqual(desk.kvastro.wait(5), 0)
        self.assertEqual(names(desk.rug_dir), [".swept-by-hand", "Photos", "notes.txt"], "quitting keeps the rug")


class TrayMenuTest(unittest.TestCase):
    def test_lift_puts_everything_back_and_sweep_takes_the_visible_desktop(self):
        desk = Desktop(self)
        desk.rug_dir.mkdir()
        (desk.rug_dir / "report.pdf").write_text("the swept report\n")
        (desk.rug_dir / "Photos").mkdir()
        (desk.rug_dir / "Photos/beach.jpg").write_text("sand\n")
        (desk.rug_dir / ".hidden").write_text("hidden under the rug\n")
        (desk.desktop_dir / "report.pdf").write_text("the report left on the desktop\n")
        (desk.desktop_dir / ".profile-copy").write_text("hidden on the desktop\n")
        desk.start_session()
        desk.move(5, 5)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        rest = desk.wait_still(rug.rect, "the rug at rest")
        icon = desk.tray_icon()

        menu = desk.open_menu(*icon.rect.centre, button=1)
        desk.screenshot("tray-menu")
        placed, panel = menu[0].rect, desk.panel().rect
        self.assertTrue(panel.y - 1 <= placed.bottom <= icon.rect.y + 1
                        and placed.x < icon.rect.right and icon.rect.x < placed.right,
                        f"the menu {placed} opens just above the tray icon {icon.rect}")
        texts = [text for text, _ in menu[1]]
        self.assertEqual(texts[:3], COMMANDS)
        self.assertEqual(len(texts), 4, texts)
        self.assertTrue(texts[3].startswith("Avslutt Kvastro") and texts[3].endswith("+Q"), texts[3])

        desk.choose(menu, "Løft teppet - legg alt tilbake")
        self.assertGreater(desk.most_change(rug.rect, rest, 1.0, "lifting"), 500, "the rug lifts and flops")
        wait_until("everything back on the desktop", lambda: names(desk.rug_dir) == [])
        self.assertEqual(names(desk.desktop_dir),
                         [".hidden", ".kvastro", ".profile-copy", "Photos", "report 2.pdf", "report.pdf"])
        self.assertEqual((desk.desktop_dir / "report.pdf").read_text(), "the report left on the desktop\n")
        self.assertEqual((desk.desktop_dir / "report 2.pdf").read_text(), "the swept report\n")
        self.assertEqual((desk.desktop_dir / "Photos/beach.jpg").read_text(), "sand\n")
        time.sleep(0.5)
        desk.screenshot("after-lift")

        rest = desk.wait_still(rug.rect, "the rug at rest again")
        desk.choose(desk.open_menu(*icon.rect.centre, button=3), "Fei alt på skrivebordet under")
        self.assertGreater(desk.most_change(rug.rect, rest, 1.0, "sweeping"), 500, "the rug lifts and flops")
        wait_until("the visible desktop under the rug",
                   lambda: names(desk.rug_dir) == ["Photos", "report 2.pdf", "report.pdf"])
        self.assertEqual(names(desk.desktop_dir), [".hidden", ".kvastro", ".profile-copy"])
        desk.wait_still(rug.rect, "the rug to settle")
        desk.screenshot("after-sweep")


class LateTrayTest(unittest.TestCase):
    def test_a_panel_started_later_gets_the_icon_and_the_rug_moves_into_the_new_work_area(self):
        desk = Desktop(self)
        desk.start_session(panel=False)
        desk.start_kvastro()
        (before,) = desk.rug_windows()
        self.assertTrue(same_place(before.rect, expected_rug_window(Rect(0, 0, 1440, 900))), before)

        desk.start_panel()
        available = desk.work_area()
        wait_until("the rug centred in what the panel leaves free", lambda: (rugs := desk.rug_windows())
                   and same_place(rugs[0].rect, expected_rug_window(available)))
        icon = desk.tray_icon()
        menu = desk.open_menu(*icon.rect.centre, button=1)
        desk.screenshot("late-tray-menu")
        self.assertEqual([text for text, _ in menu[1]][:3], COMMANDS)
        desk.choose(menu, "Kikk under teppet")
        wait_until("the rug folder to be opened", desk.opened)
        self.assertEqual([opened_path(line) for line in desk.opened()], [str(desk.rug_dir)])


if __name__ == "__main__":
    unittest.main()
