"""The rug answers the pointer: a corner lifts when the pointer comes near it and sinks back when
the pointer leaves, and the animation stops by itself once everything is at rest."""

import os
import time
import unittest

from harness import Desktop, wait_until
from screen_geometry import Rect, rug_in_window

# Clock ticks the process may use while nothing moves: a few for timers and X traffic, far below
# what redrawing at 60 frames a second costs.
IDLE_TICKS = 4
IDLE_SECONDS = 2.0


def corner_box(inside, right, top, size=50, inset=3):
    """A square of the rug at one of its corners, kept off the edges, where the shadow lives."""
    x = inside.right - inset - size if right else inside.x + inset
    y = inside.y + inset if top else inside.bottom - inset - size
    return Rect(int(x), int(y), size, size)


class HoverTest(unittest.TestCase):
    def assert_idle(self, desk, what):
        before = desk.cpu_ticks(desk.kvastro)
        time.sleep(IDLE_SECONDS)
        used = desk.cpu_ticks(desk.kvastro) - before
        hz = os.sysconf("SC_CLK_TCK")
        self.assertLessEqual(used, IDLE_TICKS, f"{what}: {used / hz:.2f} s of CPU in {IDLE_SECONDS} s")

    def test_corner_lifts_near_the_pointer_and_settles_back(self):
        desk = Desktop(self)
        desk.start_session()
        desk.move(5, 5)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        inside = rug_in_window(rug.rect)
        # Kept left of the pointer: the rug's tool tip shows below and right of it.
        near_corner = corner_box(inside, right=True, top=True, inset=6)
        far_corner = corner_box(inside, right=False, top=False)
        rest_near = desk.wait_still(near_corner, "the rug at rest")
        rest_far = desk.screenshot(rect=far_corner)
        desk.screenshot("rest")
        self.assert_idle(desk, "at rest")

        desk.move(inside.right - 6, inside.y + 6)
        wait_until("the corner to lift", lambda: desk.screenshot(rect=near_corner).differing_pixels(rest_near) > 30)
        lifted = desk.wait_still(near_corner, "the lifted corner to come to rest")
        desk.screenshot("hover")
        self.assertGreater(lifted.differing_pixels(rest_near), 30, "the corner stays lifted while hovered")
        self.assertEqual(desk.screenshot(rect=far_corner).differing_pixels(rest_far), 0,
                         "the opposite corner lies flat")
        self.assert_idle(desk, "hovering, once the corner has come to rest")

        # Frames go to the window past Qt's backing store; a window mapped anew must still show
        # the last of them, not what the store last held.
        desk.xdotool("windowunmap", "--sync", rug.id)
        desk.xdotool("windowmap", "--sync", rug.id)
        remapped = desk.wait_still(near_corner, "the window mapped anew to show its corner")
        self.assertLessEqual(remapped.differing_pixels(lifted), 5,
                             "the lifted corner shows again once the window is mapped anew")

        desk.move(rug.rect.right + 40, rug.rect.y - 40)  # off the rug window
        settled = desk.wait_still(near_corner, "the corner to sink back")
        desk.screenshot("left")
        self.assertLessEqual(settled.differing_pixels(rest_near), 5, "the corner lies flat again")
        self.assert_idle(desk, "after the pointer left")


class WindowDragTest(unittest.TestCase):
    def test_press_and_move_carries_the_rug_along(self):
        desk = Desktop(self)
        desk.start_session()
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        x, y = rug_in_window(rug.rect).centre
        desk.move(x, y)
        desk.xdotool("mousedown", 1)
        for i in range(1, 13):
            desk.xdotool("mousemove", round(x + 10 * i), round(y + 5 * i))
            time.sleep(0.03)
        desk.xdotool("mouseup", 1)
        moved = wait_until("the rug to follow the pointer", lambda: (
            r := desk.rug_windows()) and abs(r[0].rect.x - rug.rect.x - 120) <= 2 and r[0].rect)
        self.assertLessEqual(abs(moved.y - rug.rect.y - 60), 2, f"{moved} against {rug.rect}")
        self.assertEqual((moved.w, moved.h), (rug.rect.w, rug.rect.h))
        desk.move(5, 5)
        desk.wait_still(moved, "the moved rug at rest")
        desk.screenshot("moved")
        self.assertEqual(desk.opened(), [], "a press that moves is not a peek")


if __name__ == "__main__":
    unittest.main()
