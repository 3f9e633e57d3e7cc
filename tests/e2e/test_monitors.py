"""One rug per monitor, rebuilt when a monitor goes away; the tray's commands reach the rug on
the first monitor."""

import os
import unittest

from harness import Desktop, names, wait_until
from screen_geometry import Rect, expected_rug_window, rug_in_window, same_place
from test_drop import press_and_glide

LEFT = ("L", "1440/381x900/238+0+0", "screen")
RIGHT = ("R", "1280/338x800/211+1440+0", "none")
NARROW = "960/254x800/211+1440+0"
# Monitor changes in the run of drops on rebuilt rugs.
CYCLES = 8



class MonitorsTest(unittest.TestCase):
    def rugs_in_place(self, desk, count):
        """The rug windows once there is one per monitor, each where it belongs."""
        rugs = desk.rug_windows()
        monitors = desk.monitors()
        if len(monitors) != count or len(rugs) != count:
            return None
        work = desk.work_area()
        for monitor in monitors:
            # Qt 6.4 reports a RandR monitor's whole area as available until the work area next
            # changes, so either is where the rug belongs; the panels' strips are then left out.
            places = [expected_rug_window(monitor.intersected(work)), expected_rug_window(monitor)]
            if not any(same_place(r.rect, p) for r in rugs for p in places):
                return None
        return sorted(rugs, key=lambda r: not monitors[0].contains(*r.rect.centre))  # first monitor's first

    def test_two_monitors_two_rugs_then_one(self):
        desk = Desktop(self, 2880, 900)
        (desk.desktop_dir / "plan.txt").write_text("plan\n")
        desk.start_session()
        for name, geometry, output in (LEFT, RIGHT):
            desk.run("xrandr", "--setmonitor", name, geometry, output)
        wait_until("a panel on each monitor", lambda: len(
            [w for w in desk.client_list() if "DOCK" in desk.window_prop(w, "_NET_WM_WINDOW_TYPE")]) == 2)
        desk.move(5, 5)
        desk.start_kvastro(rugs=2)
        first, second = wait_until("a rug centred on each monitor", lambda: self.rugs_in_place(desk, 2))
        self.assertLess(first.rect.x, 1440, "the first rug lies on the primary monitor")
        self.assertGreaterEqual(second.rect.x, 1440)
        self.assertEqual(second.rect.w, 620, "the narrower monitor gets the smallest rug")
        desk.screenshot("two-rugs")

        # The tray's sweep works on the first monitor's rug only; the other lies still.
        rest_first = desk.wait_still(first.rect, "the first rug at rest")
        rest_second = desk.wait_still(second.rect, "the second rug at rest")
        icon = desk.tray_icon()
        desk.choose(desk.open_menu(*icon.rect.centre, button=1), "Fei alt på skrivebordet under")
        self.assertGreater(desk.most_change(first.rect, rest_first, 1.0, "first-rug-sweeping"), 500)
        wait_until("the sweep", lambda: names(desk.rug_dir) == ["plan.txt"])
        desk.wait_still(first.rect, "the first rug to settle")
        self.assertEqual(desk.screenshot(rect=second.rect).differing_pixels(rest_second), 0,
                         "the second rug did not move")

        # The context menu's commands work on the rug that was clicked.
        rest_first = desk.screenshot(rect=first.rect)
        menu = desk.open_menu(*second.rect.centre, button=3)
        self.assertEqual(menu[1][0][0], "1 ting under teppet")
        desk.choose(menu, "Løft teppet - legg alt tilbake")
        self.assertGreater(desk.most_change(second.rect, rest_second, 1.0, "second-rug-lifting"), 500)
        wait_until("the restore", lambda: names(desk.desktop_dir) == [".kvastro", "plan.txt"])
        desk.move(5, 5)
        desk.wait_still(second.rect, "the second rug to settle")
        self.assertEqual(desk.screenshot(rect=first.rect).differing_pixels(rest_first), 0,
                         "the first rug did not move")

        desk.run("xrandr", "--delmonitor", "R")
        (only,) = wait_until("one rug, centred on the monitor that is left", lambda: self.rugs_in_place(desk, 1))
        desk.screenshot("one-rug")

        # The tray's commands now reach the rug that is left.
        rest = desk.wait_still(only.rect, "the rug at rest")
        icon = desk.tray_icon()
        desk.choose(desk.open_menu(*icon.rect.centre, button=1), "Fei alt på skrivebordet under")
        self.assertGreater(desk.most_change(only.rect, rest, 1.0, "one-rug-sweeping"), 500)
        wait_until("the sweep", lambda: names(desk.rug_dir) == ["plan.txt"])

        desk.run("xrandr", "--setmonitor", *RIGHT)
        wait_until("a rug on the monitor that came back", lambda: self.rugs_in_place(desk, 2))
        desk.screenshot("two-rugs-again")

        # Deleted and at once set again, narrower: the rug follows the new size, on its monitor.
        desk.run("sh", "-c", f"xrandr --delmonitor R && xrandr --setmonitor R {NARROW} none")
        narrow = Rect(1440, 0, 960, 800)
        wait_until("the narrower monitor", lambda: narrow in desk.monitors())
        first, second = wait_until("a rug centred on each monitor", lambda: self.rugs_in_place(desk, 2))
        desk.screenshot("narrower-again")
        self.assertEqual(second.rect.intersected(narrow), second.rect, "the rug lies on its monitor")
        self.assertEqual(first.rect.intersected(second.rect).w, 0, "the rugs do not overlap")
        self.assertTrue(desk.running(desk.kvastro))

    def test_rugs_built_anew_take_drops(self):
        # Rugs rebuilt when a monitor came and went once took a third of the drags in at the
        # wrong place, and refused their drops.
        desk = Desktop(self, 2880, 900)
        desk.start_session(desktop_icons=False)
        desk.run("xrandr", "--setmonitor", *LEFT)
        desk.move(5, 5)
        desk.start_kvastro()
        missed = []
        for cycle in range(CYCLES):
            desk.run("xrandr", "--setmonitor", *RIGHT)
            rugs = wait_until("a rug on each monitor", lambda: self.rugs_in_place(desk, 2))
            for i, rug in enumerate(rugs):
                dropped = desk.home / f"cycle {cycle} rug {i}.txt"
                dropped.write_text(f"{cycle} {i}\n")
                source = desk.start_drag_source(os.environ["KVASTRO_DRAG_SOURCE"], dropped)
                inside = rug_in_window(rug.rect)
                corner = Rect(int(inside.x) + 3, int(inside.y) + 3, 77, 77)
                rest = desk.wait_still(corner, "the rug at rest")
                # Towards the upper left corner: taken at the wrong place, the drag would lift
                # another corner.
                press_and_glide(desk, source.centre, (inside.x + 40, inside.y + 40))
                lifted = wait_until_or_none(
                    lambda: desk.screenshot(rect=corner).differing_pixels(rest) > 1500)
                desk.xdotool("mouseup", 1)
                moved = wait_until_or_none(lambda: (desk.rug_dir / dropped.name).exists())
                if not (lifted and moved):
                    desk.screenshot(f"missed-{cycle}-{i}")
                    missed.append((dropped.name, "lifted" if lifted else "not lifted",
                                   "moved" if moved else "not moved"))
                desk.stop(desk.procs.pop())  # the drag source
                desk.move(5, 5)
            desk.run("xrandr", "--delmonitor", "R")
            wait_until("one rug", lambda: self.rugs_in_place(desk, 1))
        self.assertEqual(missed, [], "drags the rebuilt rugs took amiss")
        self.assertEqual(len(names(desk.rug_dir)), 2 * CYCLES)
        self.assertEqual([n for n in names(desk.home) if n.endswith(".txt")], [])


def wait_until_or_none(probe, timeout=5.0):
    try:
        return wait_until("the drop", probe, timeout)
    except AssertionError:
        return None


if __name__ == "__main__":
    unittest.main()
