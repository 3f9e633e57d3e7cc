"""Rectangles, screenshots and where a rug belongs, in screen pixels with y pointing down as X
has it."""

import os
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent.parent


@dataclass(frozen=True)
class Rect:
    x: float
    y: float
    w: float
    h: float

    @property
    def right(self):
        return self.x + self.w

    @property
    def bottom(self):
        return self.y + self.h

    @property
    def centre(self):
        return (self.x + self.w / 2, self.y + self.h / 2)

    def intersected(self, other):
        x, y = max(self.x, other.x), max(self.y, other.y)
        r, b = min(self.right, other.right), min(self.bottom, other.bottom)
        return Rect(x, y, max(0, r - x), max(0, b - y))

    def contains(self, px, py):
        return self.x <= px < self.right and self.y <= py < self.bottom


def expected_rug_window(available):
    """Where a rug window belongs on a screen with this available area (y down, as X has it)."""
    width = max(0.46 * available.w, 620.0)
    height = 0.62 * width
    cx, cy = available.centre
    return Rect(cx - width / 2, cy - height / 2, width, height)


def same_place(actual, expected):
    """True when a window lies where expected, to the pixel its edges were rounded to."""
    return all(abs(getattr(actual, f) - getattr(expected, f)) <= 1.0 for f in ("x", "y", "w", "h"))


_aspect = None


def picture_aspect():
    """Width over height of the opaque part of the rug picture."""
    global _aspect
    if _aspect is None:
        # The copy the program finds beside itself, which is the one it draws.
        picture = Path(os.environ.get("KVASTRO_BIN", "")).parent / "teppe.png"
        if not picture.is_file():
            picture = SOURCE_DIR / "render" / "teppe.png"
        out = subprocess.run(["convert", str(picture), "-alpha", "extract", "-threshold", "50%",
                              "-format", "%@", "info:"], capture_output=True, text=True, check=True)
        w, h = map(int, re.match(r"(\d+)x(\d+)", out.stdout).groups())
        _aspect = w / h
    return _aspect


def rug_in_window(window, scale=1):
    """The rug rectangle inside a rug window, in screen coordinates: the window less 36 points on
    every side (pixels at 1x), fitted to the picture's aspect and centred."""
    rw, rh = window.w - 72 * scale, window.h - 72 * scale
    w, h = rw, rw / picture_aspect()
    if rh < h:
        w, h = rh * picture_aspect(), rh
    return Rect(window.x + (window.w - w) / 2, window.y + (window.h - h) / 2, w, h)


class Image:
    """An RGB screenshot (or part of one) in screen coordinates."""

    def __init__(self, width, height, data, origin=(0, 0)):
        self.width, self.height, self.data, self.origin = width, height, data, origin

    @classmethod
    def from_ppm(cls, raw, origin=(0, 0)):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", raw)  # one whitespace byte ends it
        if not header:
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(header.group(1)), int(header.group(2))
        return cls(width, height, raw[header.end(): header.end() + width * height * 3], origin)

    def pixel(self, x, y):
        x, y = int(x) - self.origin[0], int(y) - self.origin[1]
        i = (y * self.width + x) * 3
        return tuple(self.data[i: i + 3])

    def region(self, rect):
        """The part of the image inside rect (screen coordinates)."""
        x0, y0 = int(rect.x) - self.origin[0], int(rect.y) - self.origin[1]
        w, h = int(rect.w), int(rect.h)
        rows = [self.data[((y0 + r) * self.width + x0) * 3: ((y0 + r) * self.width + x0 + w) * 3]
                for r in range(h)]
        return Image(w, h, b"".join(rows), (int(rect.x), int(rect.y)))

    def differing_pixels(self, other, threshold=24):
        """How many pixels differ by more than threshold in some channel; same size expected."""
        assert (self.width, self.height) == (other.width, other.height)
        stride = self.width * 3
        count = 0
        for start in range(0, len(self.data), stride):
            a, b = self.data[start: start + stride], other.data[start: start + stride]
            if a == b:
                continue
            for i in range(0, stride, 3):
                if (abs(a[i] - b[i]) > threshold or abs(a[i + 1] - b[i + 1]) > threshold
                        or abs(a[i + 2] - b[i + 2]) > threshold):
                    count += 1
        return count

    def count_colour(self, colour, tolerance=12):
        d = self.data
        count = 0
        for i in range(0, len(d), 3):
            if (abs(d[i] - colour[0]) <= tolerance and abs(d[i + 1] - colour[1]) <= tolerance
                    and abs(d[i + 2] - colour[2]) <= tolerance):
                count += 1
        return count

    def to_ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))
