"""The rug window on a real desktop: where it lies, what shows around it, how it stacks and which
desktops and panels see it."""

import re
import time
import unittest

from harness import DESKTOP_COLOUR, PANEL_COLOUR, Desktop, wait_until
from screen_geometry import Rect, expected_rug_window, near, rug_in_window, same_place

STATES = ("_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
          "_NET_WM_STATE_SKIP_PAGER")


class RugWindowTest(unittest.TestCase):
    def test_rug_lies_centred_above_the_icons_below_windows_on_every_desktop(self):
        desk = Desktop(self)
        (desk.desktop_dir / "notes.txt").write_text("on the desktop\n")
        desk.start_session()
        panel = desk.panel()
        taskbar = Rect(0, panel.rect.y, panel.rect.w - 120, panel.rect.h)
        taskbar_before = desk.screenshot(rect=taskbar)

        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        self.assertNotEqual(desk.active_window(), rug.id, "the rug shows without taking the focus")

        # Centred in the area the panel leaves free, 0.46 of its width (at least 620) by 0.62 of that.
        available = desk.monitors()[0].intersected(desk.work_area())
        self.assertLess(available.h, 900, "the panel reserves its strip at the bottom")
        self.assertTrue(same_place(rug.rect, expected_rug_window(available)), rug.rect)

        shot = desk.screenshot("desktop")
        inside = rug_in_window(rug.rect)
        self.assertFalse(near(shot.pixel(*inside.centre), DESKTOP_COLOUR, 40),
                         "the rug is drawn in the middle of its window")
        for x, y in ((rug.rect.x + 6, rug.rect.y + 6), (rug.rect.right - 6, rug.rect.bottom - 6),
                     (rug.rect.x + 6, inside.centre[1]), (rug.rect.x - 6, rug.rect.y - 6)):
            self.assertTrue(near(shot.pixel(x, y), DESKTOP_COLOUR),
                            f"the desktop shows through the window's margin at {(x, y)}: {shot.pixel(x, y)}")

        # Just above the desktop icons window of the file manager.
        stacking = desk.client_list(stacking=True)
        self.assertLess(stacking.index(desk.desktop_window()), stacking.index(rug.id))

        state = desk.window_prop(rug.id, "_NET_WM_STATE")
        supported = desk.root_prop("_NET_SUPPORTED")
        for atom in STATES:
            if atom in supported:  # a window manager drops the states it does not know
                self.assertIn(atom, state)
        self.assertIn("4294967295", desk.window_prop(rug.id, "_NET_WM_DESKTOP"), "on all desktops")

        # Not in the taskbar: the panel's task list looks as it did before; the tray shows the icon.
        time.sleep(1.0)  # time enough for the panel to add a button, were there one to add
        self.assertEqual(desk.screenshot(rect=taskbar).data, taskbar_before.data, "no task button for the rug")
        tray = desk.tray_icon()
        icon = desk.screenshot(rect=tray.rect)
        self.assertGreater(icon.width * icon.height - icon.count_colour(PANEL_COLOUR, 30), 40,
                           "the tray icon shows something besides the panel colour")
        desk.save(desk.screenshot(rect=Rect(panel.rect.right - 200, panel.rect.y, 200, panel.rect.h)),
                  "tray")

        rug_alone = desk.wait_still(rug.rect, "the rug at rest")

        # An ordinary window opened over the rug covers it, and stays on top when the rug is clicked.
        (desk.home / "Work").mkdir()
        desk.spawn("pcmanfm", ["pcmanfm", "-n", str(desk.home / "Work")])
        fm = wait_until("the file manager window", lambda: next(
            (w for w in desk.client_list() if re.search(r'"Work"', desk.window_prop(w, "WM_NAME"))), None))
        desk.xdotool("windowmove", "--sync", fm, int(inside.centre[0]) - 100, int(inside.centre[1]) - 100)
        wait_until("the window over the rug", lambda: (g := desk.geometry(fm)) and g.contains(*inside.centre))
        covered = desk.geometry(fm)
        wait_until("the new window to have the focus", lambda: desk.active_window() == fm)
        desk.click(inside.x + 20, inside.bottom - 20)  # a part of the rug the window leaves free
        desk.move(5, 5)
        time.sleep(0.5)
        stacking = desk.client_list(stacking=True)
        self.assertLess(stacking.index(rug.id), stacking.index(fm), "the rug stays below the window")
        self.assertEqual(desk.active_window(), fm, "clicking the rug leaves the focus where it was")
        shot = desk.screenshot("window-over-rug")
        colour = shot.pixel(covered.x + covered.w - 60, covered.y + covered.h - 60)
        self.assertTrue(near(colour, (255, 255, 255), 8), f"the window's white view is on top: {colour}")
        self.assertEqual(desk.rug_windows()[0].rect, rug.rect, "a click leaves the rug in place")

        # On the next virtual desktop the window is gone and the rug is still there.
        desk.xdotool("set_desktop", 1)
        wait_until("desktop 2", lambda: re.search(r"= 1\b", desk.root_prop("_NET_CURRENT_DESKTOP")))
        wait_until("the window to leave with its desktop", lambda: desk.geometry(fm) is None)
        desk.screenshot("second-desktop")
        shown = desk.wait_still(rug.rect, "the rug on desktop 2")
        self.assertLessEqual(shown.differing_pixels(rug_alone), rug.rect.w * rug.rect.h // 200,
                             "the whole rug shows on desktop 2, uncovered, as on desktop 1")

    def test_window_asks_for_desktop_layer_before_any_window_manager_rewrites_it(self):
        # Without a window manager the hints stay exactly as Kvastro set them.
        desk = Desktop(self)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        state = desk.window_prop(rug.id, "_NET_WM_STATE")
        for atom in STATES:
            self.assertIn(atom, state)
        self.assertIn("4294967295", desk.window_prop(rug.id, "_NET_WM_DESKTOP"))
        self.assertTrue(same_place(rug.rect, expected_rug_window(Rect(0, 0, 1440, 900))), rug.rect)


if __name__ == "__main__":
    unittest.main()
