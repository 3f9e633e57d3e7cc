"""Where the rug paints nothing the pointer belongs to what lies below: clicks, double clicks and
drops in the clear margin of the rug window reach the desktop, while the rug itself still takes
them."""

import sys
import time
import unittest
from pathlib import Path

from harness import Desktop, names, wait_until
from screen_geometry import Rect, rug_in_window
from test_drop import glide, open_in_the_corner, press_and_glide

RECORDER = Path(__file__).resolve().parent / "click_recorder.py"


def start_recording_desktop(desk):
    """A desktop window below the rug that writes down the presses it gets; the presses so far."""
    desk.spawn("desktop", [sys.executable, str(RECORDER)])
    wait_until("the recording desktop", lambda: "mapped" in desk.log("desktop") and desk.desktop_window())
    return lambda: [line.split()[1:] for line in desk.log("desktop").splitlines() if line.startswith("press")]


class ClickThroughTest(unittest.TestCase):
    def test_clicks_in_the_margin_reach_the_desktop_and_a_double_click_on_the_rug_peeks(self):
        desk = Desktop(self)
        desk.start_session(desktop_icons=False)
        presses = start_recording_desktop(desk)
        desk.move(5, 5)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        inside = rug_in_window(rug.rect)
        rest = desk.wait_still(rug.rect, "the rug at rest")

        # In the margin beside a corner, inside the reach of its hover lift as it used to be.
        corner_margin = (round(inside.x - 12), round(inside.y - 12))
        side_margin = (round(rug.rect.right - 10), round(inside.centre[1]))
        desk.move(*corner_margin)
        time.sleep(0.5)
        self.assertEqual(desk.screenshot(rect=rug.rect).differing_pixels(rest), 0,
                         "the pointer in the margin lifts no corner")

        desk.click(*corner_margin)
        wait_until("the click to reach the desktop", lambda: ["1", *map(str, corner_margin)] in presses())
        desk.click(*side_margin, repeat=2)
        wait_until("the double click to reach the desktop",
                   lambda: presses().count(["1", *map(str, side_margin)]) == 2)
        desk.click(*side_margin, button=3)
        wait_until("the right click to reach the desktop", lambda: ["3", *map(str, side_margin)] in presses())
        desk.screenshot("margin-clicks")
        self.assertEqual(desk.opened(), [], "a double click in the margin does not peek")
        self.assertEqual(len(desk.kvastro_windows()), 1 + 1, "no rug menu opened (the rug and its tray icon)")
        self.assertEqual(desk.rug_windows()[0].rect, rug.rect, "a press in the margin does not move the rug")

        before = len(presses())
        desk.click(*inside.centre, repeat=2)
        wait_until("the double click on the rug to peek", lambda: len(desk.opened()) == 1)
        self.assertTrue(desk.opened()[0].endswith("Desktop/.kvastro"), desk.opened())
        self.assertEqual(len(presses()), before, "the rug keeps the clicks on it")

    def test_a_drop_in_the_margin_is_not_the_rugs(self):
        desk = Desktop(self)
        inbox = desk.home / "Inbox"
        inbox.mkdir()
        (inbox / "a.txt").write_text("a\n")
        desk.start_session(desktop_icons=False)
        start_recording_desktop(desk)
        desk.move(5, 5)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        inside = rug_in_window(rug.rect)

        fm, frame = open_in_the_corner(desk, inbox)
        label = wait_until("the file in the window", lambda: next(
            (box for w, box in desk.read_words(frame) if w == "a.txt"), None))
        rest = desk.wait_still(Rect(inside.right - 80, inside.bottom - 80, 80, 80), "the rug at rest")

        # Round the rug, and let go in the margin just below its lower right corner.
        below = round(inside.bottom + 14)
        press_and_glide(desk, label.centre, (round(label.centre[0]), below))
        glide(desk, (round(label.centre[0]), below), (round(inside.right + 8), below))
        desk.screenshot("dragging-in-margin")
        self.assertEqual(desk.screenshot(rect=Rect(inside.right - 80, inside.bottom - 80, 80, 80))
                         .differing_pixels(rest), 0, "no corner lifts for a drag in the margin")
        desk.xdotool("mouseup", 1)
        time.sleep(1.0)
        self.assertEqual(names(inbox), ["a.txt"])
        self.assertEqual(names(desk.rug_dir), [])

        # The same drag let go on the rug goes under it.
        desk.xdotool("windowactivate", "--sync", fm)
        press_and_glide(desk, label.centre, (round(inside.right - 50), round(inside.bottom - 40)))
        desk.xdotool("mouseup", 1)
        wait_until("the file under the rug", lambda: names(desk.rug_dir) == ["a.txt"])


if __name__ == "__main__":
    unittest.main()
