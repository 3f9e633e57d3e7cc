"""Files dragged from a real file manager onto the rug go under it."""

import os
import re
import time
import unittest

from harness import Desktop, names, wait_until
from screen_geometry import Rect, rug_in_window

# Files in the drag whose list must not be read while it moves.
FILE_COUNT = 300


def glide(desk, start, target, steps=24):
    """Moves the pointer from start to target in small steps, and lingers a moment at the end as a
    hand does before letting go."""
    for i in range(1, steps + 1):
        desk.xdotool("mousemove", round(start[0] + (target[0] - start[0]) * i / steps),
                     round(start[1] + (target[1] - start[1]) * i / steps))
        time.sleep(0.03)
    for dx in (2, -2, 1):
        desk.xdotool("mousemove_relative", "--", dx, 0)
        time.sleep(0.1)


def press_and_glide(desk, start, target):
    desk.move(*start)
    desk.xdotool("mousedown", 1)
    glide(desk, start, target)


def open_in_the_corner(desk, folder):
    """Opens the folder in a file manager window, active, in the upper left corner of the screen;
    its window and frame."""
    desk.spawn("pcmanfm", ["pcmanfm", "-n", str(folder)])
    fm = wait_until("the file manager window", lambda: next(
        (w for w in desk.client_list() if f'"{folder.name}"' in desk.window_prop(w, "WM_NAME")), None))
    desk.xdotool("windowmove", "--sync", fm, 10, 10)
    desk.xdotool("windowactivate", "--sync", fm)
    frame = wait_until("the window in the corner", lambda: (g := desk.geometry(fm)) and g.x < 40 and g)
    return fm, frame


class DropTest(unittest.TestCase):
    def test_drag_two_files_and_a_folder_from_the_file_manager(self):
        desk = Desktop(self)
        inbox = desk.home / "Inbox"
        (inbox / "Photos").mkdir(parents=True)
        (inbox / "Photos/beach.jpg").write_text("sand\n")
        (inbox / "a.txt").write_text("the new a\n")
        (inbox / "b.txt").write_text("b\n")
        desk.rug_dir.mkdir()
        (desk.rug_dir / "a.txt").write_text("the a already under the rug\n")
        desk.start_session()
        desk.move(5, 5)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        inside = rug_in_window(rug.rect)

        _, frame = open_in_the_corner(desk, inbox)
        labels = wait_until("the three items in the window", lambda: (
            found := {w: box for w, box in desk.read_words(frame) if w in ("Photos", "a.txt", "b.txt")}
        ) and len(found) == 3 and found)
        rest = desk.wait_still(rug.rect, "the rug at rest, partly under the window")
        desk.key("ctrl+a")
        wait_until("all three selected", lambda: any(
            w == "selected" for w, _ in desk.read_words(Rect(frame.x, frame.bottom - 40, frame.w, 40))))

        start = labels["a.txt"].centre
        target = (inside.right - 50, inside.bottom - 40)
        corner = Rect(int(inside.right) - 80, int(inside.bottom) - 80, 77, 77)

        def corner_lifted():
            # Held up by a drag, the corner breathes a little, so it never comes fully to rest.
            return desk.screenshot(rect=corner).differing_pixels(rest.region(corner)) > 1500

        # A drag that crosses the rug and is called off moves nothing, and the rug lies flat again.
        press_and_glide(desk, start, target)
        wait_until("the corner nearest the drag to lift high", corner_lifted)
        glide(desk, target, (rug.rect.right + 60, target[1]))
        desk.wait_still(rug.rect, "the rug to lie flat once the drag has left it")
        desk.key("Escape")
        desk.xdotool("mouseup", 1)
        time.sleep(0.5)
        self.assertEqual(names(inbox), ["Photos", "a.txt", "b.txt"])
        self.assertEqual(names(desk.rug_dir), ["a.txt"])
        flat = desk.wait_still(rug.rect, "the rug at rest")
        desk.screenshot("called-off")
        self.assertLessEqual(flat.differing_pixels(rest), 5)

        # Press on a selected item and drag it, in small steps, onto the rug near its lower right corner.
        press_and_glide(desk, start, target)
        wait_until("the corner nearest the drag to lift high", corner_lifted)
        desk.screenshot("dragging")
        desk.xdotool("mouseup", 1)

        wait_until("the items under the rug", lambda: names(desk.rug_dir) == ["Photos", "a 2.txt", "a.txt", "b.txt"])
        self.assertEqual(names(inbox), [])
        self.assertEqual((desk.rug_dir / "a.txt").read_text(), "the a already under the rug\n")
        self.assertEqual((desk.rug_dir / "a 2.txt").read_text(), "the new a\n")
        self.assertEqual((desk.rug_dir / "Photos/beach.jpg").read_text(), "sand\n")
        desk.move(5, 5)
        desk.wait_still(rug.rect, "the rug to settle after its flop")
        desk.screenshot("dropped")
        self.assertTrue(desk.running(desk.kvastro))
        wait_until("the file manager to show the folder empty", lambda: re.search(
            r"\b0 items\b", " ".join(w for w, _ in desk.read_words(Rect(frame.x, frame.bottom - 40, frame.w, 40)))))

    def test_a_drag_at_twice_the_pixels_lifts_the_corner(self):
        # A rug at 2x once took a drag in and answered none of its moves: nothing lifted.
        desk = Desktop(self, 2880, 1800)
        dragged = desk.home / "dragged.txt"
        dragged.write_text("dragged\n")
        desk.start_session(desktop_icons=False, panel=False)
        desk.move(5, 5)
        desk.env["QT_SCALE_FACTOR"] = "2"
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        inside = rug_in_window(rug.rect, 2)
        corner = Rect(int(inside.right) - 160, int(inside.y) + 3, 157, 157)
        rest = desk.wait_still(rug.rect, "the rug at rest")
        start = desk.start_drag_source(os.environ["KVASTRO_DRAG_SOURCE"], dragged).centre
        press_and_glide(desk, start, (inside.right - 40, inside.y + 40))
        wait_until("the corner nearest the drag to lift high", lambda: desk.screenshot(
            rect=corner).differing_pixels(rest.region(corner)) > 6000)
        desk.screenshot("dragging-at-2x")
        glide(desk, (inside.right - 40, inside.y + 40), start)
        desk.xdotool("mouseup", 1)
        self.assertTrue(dragged.exists())

    def test_a_drag_reads_its_file_list_once_at_the_drop(self):
        # The rug once read the whole list from the source on every move of a drag over it, each
        # time a round trip to the source.
        desk = Desktop(self)
        batch = desk.home / "batch"
        batch.mkdir()
        files = [batch / f"scan {i:04}.pdf" for i in range(FILE_COUNT)]
        for f in files:
            f.write_text(f.name)
        desk.start_session(desktop_icons=False)
        desk.move(5, 5)
        desk.start_kvastro()
        (rug,) = desk.rug_windows()
        inside = rug_in_window(rug.rect)
        corner = Rect(int(inside.right) - 80, int(inside.bottom) - 80, 77, 77)
        rest = desk.wait_still(rug.rect, "the rug at rest")
        source = desk.start_drag_source(os.environ["KVASTRO_DRAG_SOURCE"], *files).centre

        def reads():
            return desk.log("drag_source").count("file list read")

        # Across the rug and back, called off outside it.
        target = (inside.right - 40, inside.bottom - 40)
        press_and_glide(desk, source, target)
        wait_until("the corner nearest the drag to lift high", lambda: desk.screenshot(
            rect=corner).differing_pixels(rest.region(corner)) > 1500)
        glide(desk, target, (inside.x + 40, inside.y + 40))
        glide(desk, (inside.x + 40, inside.y + 40), (rug.rect.right + 60, inside.y))
        desk.xdotool("mouseup", 1)
        desk.wait_still(rug.rect, "the rug to lie flat once the drag has left it")
        self.assertEqual(reads(), 0, "a drag over the rug reads no file list")

        press_and_glide(desk, source, target)
        desk.xdotool("mouseup", 1)
        wait_until("the files under the rug", lambda: len(names(desk.rug_dir)) == FILE_COUNT)
        self.assertEqual(names(batch), [])
        self.assertEqual(reads(), 1, "the drop reads the list once")


if __name__ == "__main__":
    unittest.main()
