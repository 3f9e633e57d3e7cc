"""The tool tips of the rug and of the tray icon, shown where the pointer rests and read back off
the screen."""

import unittest

from harness import Desktop, normalised, wait_until
from screen_geometry import rug_in_window

RESTING = "Dra rot hit for å feie det under teppet. Høyreklikk for å løfte teppet."


def read_tip(desk, rugs=()):
    """The lines of the tool tip that shows, once it shows."""
    tip = wait_until("the tool tip", lambda: desk.tool_tip(rugs), timeout=10)
    return [normalised(text) for text, _ in desk.read_text(tip.rect)], tip


class ToolTipTest(unittest.TestCase):
    def test_the_rug_and_the_tray_icon_say_what_they_are(self):
        desk = Desktop(self)
        desk.start_session(desktop_icons=False)
        desk.rug_dir.mkdir()
        for name in ("a.txt", "b.txt", "c.txt"):
            (desk.rug_dir / name).write_text(name)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        # The rug is never the active window; its tip shows all the same.
        x, y = rug_in_window(rug.rect).centre
        desk.move(x - 10, y - 10)
        desk.move(x, y)
        lines, tip = read_tip(desk, [rug])
        desk.screenshot("rug-tool-tip")
        self.assertEqual(" ".join(lines), RESTING)
        self.assertTrue(rug.rect.contains(tip.rect.x, tip.rect.y), "the tip lies by the pointer")

        desk.move(5, 5)
        wait_until("the tip to go", lambda: desk.tool_tip([rug]) is None)
        icon = desk.tray_icon()
        ix, iy = icon.rect.centre
        desk.move(ix - 2, iy - 2)
        desk.move(ix, iy)
        lines, _ = read_tip(desk, [rug])
        desk.screenshot("tray-tool-tip")
        self.assertEqual(lines, ["Kvastro", "3 ting under teppet"])


if __name__ == "__main__":
    unittest.main()
