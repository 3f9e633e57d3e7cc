"""The rug as a layer surface of a headless sway: below windows, on every workspace, in no list
of windows, taking drops from a Wayland drag source, one per output, its menu, sharp at 2x and
still when idle."""

import os
import signal
import time
import unittest

from harness import names, normalised, wait_until
from screen_geometry import near
from screen_geometry import Rect, expected_rug_window, rug_in_window
from sway_desktop import SwayDesktop, near_background, running

WINDOW_COLOURS = ((0xEF, 0xEF, 0xEF), (0xEF, 0xF0, 0xF1))


def drag_source():
    return os.environ.get("KVASTRO_DRAG_SOURCE", "")


def rug_on(desk, output="HEADLESS-1", top=0):
    """The rug window's place and its rug rectangle on an output whose panels leave free all
    below top."""
    o = desk.output_rect(output)
    usable = Rect(o.x, o.y + top, o.w, o.h - top)
    window = expected_rug_window(Rect(0, 0, usable.w, usable.h))
    # The layer surface lies on whole pixels, centred on the usable area.
    w, h = round(window.w), round(window.h)
    place = Rect(usable.x + (usable.w - w) // 2, usable.y + (usable.h - h) // 2, w, h)
    return place, rug_in_window(place)


def rug_top(shot, x, below=0):
    """The first row from the top (below a panel) where the rug is drawn in column x."""
    return next(y for y in range(below, shot.height) if not near_background(shot.pixel(x, y)))


def is_window(colour):
    return any(all(abs(a - b) <= 6 for a, b in zip(colour, c)) for c in WINDOW_COLOURS)


def drag(desk, start, target):
    """Presses at start, glides to target and lets go there, lingering as a hand does."""
    # A click first gives the source the keyboard: the focus that a press gives it would bring
    # a newer serial than the press's, and the compositor starts no drag by that one.
    desk.click(*start)
    time.sleep(0.3)
    desk.press()
    desk.glide(start, (start[0] + 30, start[1] + 30), steps=6)
    desk.glide((start[0] + 30, start[1] + 30), target, steps=30)
    for dx in (2, -2, 1):
        desk.move(target[0] + dx, target[1])
        time.sleep(0.1)
    desk.release()


class SwayRugTest(unittest.TestCase):
    def test_below_windows_on_every_workspace_and_no_window_itself(self):
        desk = SwayDesktop(self)
        proc = desk.start_kvastro()
        place, rug = rug_on(desk)
        shot = desk.wait_still("the rug to settle")
        desk.save(shot, "rug")
        self.assertFalse(near_background(shot.pixel(*rug.centre)), "the rug is drawn in the middle")
        self.assertTrue(near_background(shot.pixel(place.x - 5, place.y - 5)), "nothing beside it")
        self.assertTrue(near_background(shot.pixel(place.x + 8, place.y + 8)),
                        "the margin around the rug is transparent")
        self.assertNotIn(proc.pid, [pid for _, pid in desk.toplevels()], "the rug is no window")

        # A window over the rug covers it, and a click on the rug beside it leaves it covered.
        _, source = desk.start_drag_source(drag_source())
        desk.swaymsg('[app_id="drag_source"]', "resize", "set", "300", "200")
        desk.swaymsg('[app_id="drag_source"]', "move", "position", str(int(rug.centre[0] - 150)),
                     str(int(rug.centre[1] - 100)))
        over = wait_until("the window over the rug", lambda: (
            s := desk.screenshot()) and is_window(s.pixel(*rug.centre)) and s)
        desk.save(over, "window-over-rug")
        desk.click(rug.x + 40, rug.y + rug.h / 2)
        time.sleep(0.5)
        after = desk.wait_still("the click's answer")
        desk.save(after, "after-click-on-rug")
        self.assertTrue(is_window(after.pixel(*rug.centre)), "the rug stays below the window")
        self.assertFalse(near_background(after.pixel(rug.x + 40, rug.y + rug.h / 2)))
        self.assertNotIn(proc.pid, [pid for _, pid in desk.toplevels()], "the click made no window")

        # Another workspace has the rug, and not the window.
        desk.swaymsg("workspace", "2")
        other = wait_until("workspace 2", lambda: (
            s := desk.screenshot()) and not is_window(s.pixel(*rug.centre)) and s)
        desk.save(other, "workspace-2")
        self.assertFalse(near_background(other.pixel(*rug.centre)), "the rug is on workspace 2")
        self.assertTrue(running(proc))

    def test_centred_in_the_area_a_panel_leaves_and_again_when_it_goes(self):
        desk = SwayDesktop(self, bar=True)
        desk.start_kvastro()
        shot = desk.wait_still("the rug beside the panel")
        desk.save(shot, "panel")
        # The panel's rows from the top, in its colour.
        bar = next(y for y in range(shot.height) if not near(shot.pixel(640, y), (0x20, 0x20, 0x20)))
        self.assertGreater(bar, 10, "the panel is there")
        _, rug = rug_on(desk, top=bar)
        x = int(rug.centre[0])
        self.assertLessEqual(abs(rug_top(shot, x, bar) - rug.y), 2, "centred below the panel")

        desk.swaymsg("bar", "top", "mode", "invisible")
        _, whole = rug_on(desk)
        moved = wait_until("the rug centred on the whole output", lambda: (
            s := desk.wait_still("the rug without the panel")) and abs(rug_top(s, x) - whole.y) <= 2 and s)
        desk.save(moved, "panel-gone")

    def test_drop_of_two_files_moves_both_on_each_output(self):
        desk = SwayDesktop(self)
        inbox = desk.home / "Inbox"
        inbox.mkdir()
        for name in ("a.txt", "b.txt", "c.txt"):
            (inbox / name).write_text(name + "\n")
        desk.own(inbox)
        desk.start_kvastro()
        _, rug = rug_on(desk)
        frame, _ = desk.start_drag_source(drag_source(), inbox / "a.txt", inbox / "b.txt")
        drag(desk, (frame.x + 60, frame.y + 60), rug.centre)
        wait_until("both files under the rug", lambda: names(desk.rug_dir) == ["a.txt", "b.txt"])
        self.assertEqual(names(inbox), ["c.txt"])
        self.assertEqual((desk.rug_dir / "b.txt").read_text(), "b.txt\n")

        # A second output gets a rug of its own, which takes a drop too.
        second = desk.add_output()
        desk.wait_still("the rugs after the new output", output=second)
        _, rug2 = rug_on(desk, second)
        shot = wait_until("the rug on the second output", lambda: (
            s := desk.screenshot(second)) and not near_background(s.pixel(*rug2.centre)) and s)
        desk.save(shot, "second-output")
        frame, _ = desk.start_drag_source(drag_source(), inbox / "c.txt")
        drag(desk, (frame.x + 60, frame.y + 60), rug2.centre)
        wait_until("the third file under the rug", lambda: names(desk.rug_dir) == ["a.txt", "b.txt", "c.txt"])

    def test_a_source_that_hangs_moves_nothing_and_holds_nothing_up(self):
        desk = SwayDesktop(self)
        desk.env["QT_LOGGING_RULES"] = "kvastro.wayland.debug=true"
        inbox = desk.home / "Inbox"
        inbox.mkdir()
        (inbox / "a.txt").write_text("a\n")
        desk.own(inbox)
        desk.start_kvastro()
        _, rug = rug_on(desk)
        frame, _ = desk.start_drag_source(drag_source(), "--slow=8", inbox / "a.txt")
        drag(desk, (frame.x + 60, frame.y + 60), rug.centre)
        # While the rug waits for the list, it answers the pointer: its menu opens.
        desk.click(*rug.centre, button="right")
        wait_until("the menu while the drop waits", lambda: desk.menu_at(rug.centre), timeout=2)
        desk.click(rug.x + 5, rug.y + 5)
        time.sleep(5)
        self.assertEqual(names(inbox), ["a.txt"], "the rug gave up on the list: nothing moved")
        self.assertEqual(names(desk.rug_dir), [])
        time.sleep(4)
        self.assertEqual(names(inbox), ["a.txt"], "nor once the source gave it late")
        self.assertIn("did not come in time", desk.log("kvastro"))

    def test_menu_shows_the_count_and_lifts(self):
        desk = SwayDesktop(self)
        desk.rug_dir.mkdir()
        for name in ("report.pdf", "notes.txt"):
            (desk.rug_dir / name).write_text(name)
        desk.own(desk.home)
        desk.start_kvastro()
        _, rug = rug_on(desk)
        # A click outside an open menu closes it and does nothing else.
        desk.click(*rug.centre, button="right")
        wait_until("the menu's box", lambda: desk.menu_at(rug.centre))
        desk.click(40, 40)
        wait_until("the menu to close", lambda: desk.menu_at(rug.centre) is None)
        self.assertEqual(names(desk.rug_dir), ["notes.txt", "report.pdf"])

        desk.click(*rug.centre, button="right")
        # Out of the way of the text, outside the menu.
        desk.move(5, 5)
        time.sleep(0.5)
        shot = desk.wait_still("the menu")
        desk.save(shot, "menu")
        menu = wait_until("the menu's box", lambda: desk.menu_at(rug.centre))
        lines = [(normalised(text), box) for text, box in desk_read_text(desk, menu)]
        texts = [t for t, _ in lines]
        self.assertEqual(texts[:4], ["2 ting under teppet", "Kikk under teppet",
                                     "Løft teppet - legg alt tilbake", "Fei alt på skrivebordet under"])
        box = next(b for t, b in lines if t.startswith("Løft teppet"))
        desk.click(*box.centre)
        wait_until("everything back on the Desktop",
                   lambda: names(desk.desktop_dir) == [".kvastro", "notes.txt", "report.pdf"])
        self.assertEqual(names(desk.rug_dir), [])
        wait_until("the menu to close", lambda: desk.menu_at(rug.centre) is None)

    def test_sharp_at_scale_2_after_a_rescale(self):
        desk = SwayDesktop(self)
        desk.start_kvastro()
        # The output's scale changes under the running rug: it is made anew at 2x.
        desk.swaymsg("output", "HEADLESS-1", "scale", "2")
        wait_until("the output at 2x", lambda: desk.output_rect("HEADLESS-1").w == 640)
        _, rug = rug_on(desk)
        wait_until("the rug at 2x", lambda: not near_background(
            desk.screenshot().pixel(rug.x * 2 + 60, rug.y * 2 + 60)))
        shot = desk.wait_still("the rug at 2x")
        desk.save(shot, "scale-2")
        # In device pixels: a frame drawn at 1x and enlarged repeats every pixel in 2 x 2 blocks.
        x0, y0 = int(rug.x * 2 + 40), int(rug.y * 2 + 40)
        varied = blocks = 0
        for y in range(y0, y0 + 200, 2):
            for x in range(x0, x0 + 400, 2):
                four = {shot.pixel(x, y), shot.pixel(x + 1, y), shot.pixel(x, y + 1),
                        shot.pixel(x + 1, y + 1)}
                blocks += 1
                varied += len(four) > 1
        self.assertGreater(varied / blocks, 0.2, f"{varied} of {blocks} 2x2 blocks vary")

    def test_a_press_drags_the_rug(self):
        desk = SwayDesktop(self)
        desk.start_kvastro()
        place, rug = rug_on(desk)
        before = desk.wait_still("the rug")
        start = (rug.x + 60, rug.y + 60)
        desk.move(*start)
        desk.press()
        desk.glide(start, (start[0] + 120, start[1] + 80), steps=24)
        desk.release()
        desk.move(5, 5)
        after = desk.wait_still("the rug in its new place")
        desk.save(after, "dragged")
        # Its left edge went along with the pointer, to the pixel the moves were rounded to.
        def left_edge(shot, y):
            return next(x for x in range(shot.width) if not near_background(shot.pixel(x, y)))

        y = int(rug.centre[1])
        moved = left_edge(after, y + 80) - left_edge(before, y)
        self.assertLessEqual(abs(moved - 120), 2, f"the rug moved {moved} pixels to the right")
        self.assertTrue(near_background(after.pixel(rug.x + 4, y)), "the old edge is bare")

    def test_a_double_click_peeks(self):
        desk = SwayDesktop(self)
        desk.start_kvastro()
        _, rug = rug_on(desk)
        desk.click(*rug.centre)
        desk.click(*rug.centre)
        wait_until("the rug folder to be opened", desk.opened)
        self.assertEqual([line.removeprefix("file://") for line in desk.opened()], [str(desk.rug_dir)])
        self.assertTrue(desk.rug_dir.is_dir(), "peeking makes the folder it opens")

    def test_idle_draws_nothing(self):
        desk = SwayDesktop(self)
        proc = desk.start_kvastro()
        _, rug = rug_on(desk)
        # Hovered and left, then still.
        desk.move(rug.x + 5, rug.y + 5)
        time.sleep(0.5)
        desk.move(5, 5)
        desk.wait_still("the rug at rest")
        time.sleep(1)
        before = desk.cpu_ticks(proc)
        first = desk.screenshot()
        time.sleep(3)
        self.assertLessEqual(desk.cpu_ticks(proc) - before, 1, "CPU used while idle")
        self.assertEqual(first.data, desk.screenshot().data)

    def test_one_per_display_until_killed(self):
        desk = SwayDesktop(self)
        first = desk.start_kvastro()
        second = desk.spawn("kvastro-again", [os.environ["KVASTRO_BIN"]])
        self.assertEqual(second.wait(20), 0)
        self.assertIn("already runs", desk.log("kvastro-again"))
        os.kill(first.pid, signal.SIGKILL)
        first.wait(10)
        third = desk.start_kvastro()
        self.assertTrue(running(third))


def desk_read_text(desk, rect):
    from harness import Desktop
    return Desktop.read_text(desk, rect)


if __name__ == "__main__":
    unittest.main()
