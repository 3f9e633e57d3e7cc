"""The rug on an X desktop without a compositing manager: the window is cut to the rug and laid
over the root's background picture, and it follows a compositor coming and going."""

import time
import unittest

from harness import DESKTOP_COLOUR, Desktop, wait_until
from screen_geometry import Image, Rect, near, rug_in_window

WALLPAPER = ("-add", "#3a6ea5", "-add", "#c08040", "-gradient", "30")
OTHER_WALLPAPER = ("-add", "#40a060", "-add", "#602080", "-gradient", "120")
ROOT_COLOUR = (0x00, 0xC0, 0x00)


def margin_pixels(window, grow=4):
    """The window's pixels outside its rug rectangle grown by a few pixels, for the soft edges."""
    rug = rug_in_window(window)
    inner = Rect(rug.x - grow, rug.y - grow, rug.w + 2 * grow, rug.h + 2 * grow)
    for y in range(int(window.y), int(window.bottom)):
        for x in range(int(window.x), int(window.right)):
            if not inner.contains(x, y):
                yield x, y


def dark_pixels(shot, pixels):
    return [(x, y) for x, y in pixels if max(shot.pixel(x, y)) < 30]


def unlike(shot, background, pixels, tolerance=6):
    """The pixels where the screenshot is not the background, as (place, shown, background)."""
    found = []
    for x, y in pixels:
        if not near(shot.pixel(x, y), background.pixel(x, y), tolerance):
            found.append(((x, y), shot.pixel(x, y), background.pixel(x, y)))
    return found


def blanked(shot, rects, grow=4):
    """The screenshot with these rectangles, grown by a few pixels, painted black."""
    data = bytearray(shot.data)
    for r in rects:
        x0, y0 = max(0, int(r.x) - grow - shot.origin[0]), max(0, int(r.y) - grow - shot.origin[1])
        x1 = min(shot.width, int(r.right) + grow - shot.origin[0])
        y1 = min(shot.height, int(r.bottom) + grow - shot.origin[1])
        for y in range(y0, y1):
            if x1 > x0:
                data[(y * shot.width + x0) * 3:(y * shot.width + x1) * 3] = bytes((x1 - x0) * 3)
    return Image(shot.width, shot.height, bytes(data), shot.origin)


class NoCompositorTest(unittest.TestCase):
    def rest(self, desk):
        """The rug window once it is drawn and still, and was not rebuilt meanwhile (the panel
        starts anew when a compositor comes or goes, and the rugs with it)."""
        desk.move(5, 5)

        def settled():
            rugs = desk.rug_windows()
            if len(rugs) != 1:
                return None
            desk.wait_still(rugs[0].rect, "the rug at rest")
            time.sleep(0.3)
            return rugs[0] if [w.id for w in desk.rug_windows()] == [rugs[0].id] else None

        return wait_until("the rug at rest", settled, timeout=20)

    def test_without_a_compositor_the_rug_lies_on_the_wallpaper(self):
        desk = Desktop(self)
        desk.start_session(desktop_icons=False, panel=False, compositor=False)
        desk.set_root_background(*WALLPAPER)
        background = desk.screenshot("wallpaper")
        desk.start_kvastro()
        rug = self.rest(desk)
        shot = desk.screenshot("shaped")
        margin = list(margin_pixels(rug.rect))
        self.assertEqual(dark_pixels(shot, margin), [], "no black box around the rug")
        self.assertEqual(unlike(shot, background, margin)[:5], [], "the wallpaper shows through the margin")
        inside = rug_in_window(rug.rect)
        self.assertFalse(near(shot.pixel(*inside.centre), background.pixel(*inside.centre), 40),
                         "the rug is drawn")

        # With a compositor, started and stopped again, the rug looks the same.
        desk.start_compositor()
        rug = self.rest(desk)
        composited = desk.screenshot("composited")
        self.assertLessEqual(composited.region(rug.rect).differing_pixels(shot.region(rug.rect), threshold=8),
                             rug.rect.w * rug.rect.h // 500,
                             "shaped over the wallpaper, the rug looks as it does with a compositor")
        desk.stop_compositor()
        rug = self.rest(desk)
        shot = desk.wait_still(rug.rect, "the shaped rug again")
        self.assertEqual(dark_pixels(desk.screenshot(), margin), [], "no black box once the compositor is gone")

        # A hovered corner folds back: its cut-off tip shows the wallpaper, not black.
        rest = shot.region(rug.rect)
        desk.move(inside.x + 14, inside.y + 14)
        hovered = desk.wait_still(rug.rect, "the lifted corner")
        desk.save(hovered, "corner")
        self.assertGreater(hovered.differing_pixels(rest), 200, "the corner is lifted")
        tip = [(int(inside.x) + dx, int(inside.y) + dy) for dx, dy in ((0, 0), (1, 0), (0, 1), (2, 0), (0, 2))]
        self.assertEqual(unlike(hovered, background, tip), [], "the wallpaper shows where the corner is cut off")
        self.assertEqual(dark_pixels(hovered, margin), [], "no black around the lifted corner")

        # Moved, the rug lies on another part of the wallpaper, which shows through its margin.
        x, y = inside.centre
        desk.move(x, y)
        desk.xdotool("mousedown", 1)
        for i in range(1, 13):
            desk.xdotool("mousemove", round(x - 15 * i), round(y - 8 * i))
            time.sleep(0.03)
        desk.xdotool("mouseup", 1)
        moved = wait_until("the rug to follow the pointer", lambda: (
            r := desk.rug_windows()) and abs(r[0].rect.x - rug.rect.x + 180) <= 2 and r[0].rect)
        desk.move(1430, 5)
        desk.wait_still(moved, "the moved rug at rest")
        shot = desk.screenshot("moved")
        margin = list(margin_pixels(moved))
        self.assertEqual(dark_pixels(shot, margin), [])
        self.assertEqual(unlike(shot, background, margin)[:5], [], "the wallpaper under the moved rug")

        # Another wallpaper shows through as soon as it is set: the margin goes on from the
        # wallpaper just outside the window.
        desk.set_root_background(*OTHER_WALLPAPER)
        edges = [(moved.x + 2, y, moved.x - 3, y) for y in range(int(moved.y) + 4, int(moved.bottom) - 4, 20)]
        edges += [(x, moved.bottom - 3, x, moved.bottom + 2) for x in range(int(moved.x) + 4, int(moved.right) - 4, 20)]

        def seamless():
            shot = desk.screenshot()
            return shot if all(near(shot.pixel(x, y), shot.pixel(ox, oy), 6) for x, y, ox, oy in edges) else None

        shot = wait_until("the margin to show the new wallpaper", seamless)
        desk.save(shot, "other-wallpaper")
        self.assertEqual(dark_pixels(shot, margin), [])

    def test_follows_a_compositor_that_starts_and_stops(self):
        # The desktop icons' window lies between the root and the rug. Outside the cut window it
        # shows as it is; inside, where the rug is translucent (between its tassels), the root's
        # picture beneath it shows instead, until a compositor blends the rug with the desktop.
        desk = Desktop(self)
        desk.start_session(compositor=False)
        desk.set_root_background("-solid", "#00c000")

        def root_colour_in_the_rug():
            rugs = desk.rug_windows()  # none for a moment while the rug is rebuilt
            return desk.screenshot(rect=rugs[0].rect).count_colour(ROOT_COLOUR, 40) if len(rugs) == 1 else None

        def shows(shaped, what):
            wait_until(what, lambda: (seen := root_colour_in_the_rug()) is not None and (seen > 50) == shaped)
            rug = self.rest(desk)
            shot = desk.screenshot()
            self.assertEqual(dark_pixels(shot, margin_pixels(rug.rect)), [], what)
            self.assertTrue(near(shot.pixel(rug.rect.x + 6, rug.rect.y + 6), DESKTOP_COLOUR),
                            "the desktop shows through the margin")
            return shot

        desk.start_kvastro()
        desk.save(shows(True, "the root's picture between the tassels"), "shaped")
        desk.start_compositor()
        desk.save(shows(False, "the desktop between the tassels once a compositor runs"), "composited")
        self.assertEqual(root_colour_in_the_rug(), 0)
        desk.stop_compositor()
        desk.save(shows(True, "the root's picture again once the compositor is gone"), "shaped-again")

    def test_a_desktop_of_one_colour_without_a_picture_shows_through_as_with_a_compositor(self):
        # The desktop icons' window in its colour, and nothing on the root that names a picture.
        desk = Desktop(self)
        desk.start_session(panel=False, compositor=False)
        self.assertNotIn("pixmap id", desk.root_prop("_XROOTPMAP_ID"))
        desk.start_kvastro()
        rug = self.rest(desk)
        inside = rug_in_window(rug.rect)

        def hovered(what):
            # The rug's tool tip shows on it once the pointer rests; it is waited for, so that
            # it lies in each picture, and left out of the comparison.
            desk.move(inside.x + 14, inside.y + 14)
            tip = wait_until("the rug's tool tip", lambda: desk.tool_tip([rug]), timeout=10)
            return desk.wait_still(rug.rect, what), tip.rect

        shaped, shaped_tip = hovered("the lifted corner")
        desk.save(shaped, "shaped")
        self.assertEqual(dark_pixels(shaped, margin_pixels(rug.rect)), [], "no black around the rug")
        desk.start_compositor()
        desk.move(5, 5)
        composited, composited_tip = hovered("the lifted corner with a compositor")
        desk.save(composited, "composited")
        self.assertEqual([w.id for w in desk.rug_windows()], [rug.id])
        tips = (shaped_tip, composited_tip)
        self.assertLessEqual(blanked(composited, tips).differing_pixels(blanked(shaped, tips), threshold=8),
                             rug.rect.w * rug.rect.h // 500, "the rug looks as it does with a compositor")


if __name__ == "__main__":
    unittest.main()
