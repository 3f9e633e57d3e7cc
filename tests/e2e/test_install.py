"""What `cmake --install` puts in place, and the installed program, started from its prefix, showing
the rug picture it finds there."""

import os
import subprocess
import unittest
from pathlib import Path

from harness import Desktop, kvastro_binary

APP_ID = "io.github.kvastro.Kvastro"


class InstallTest(unittest.TestCase):
    def test_the_installed_program_shows_the_rug_picture(self):
        build = Path(kvastro_binary()).resolve().parent.parent
        if not (build / "CMakeCache.txt").is_file():
            self.skipTest(f"no build folder above {kvastro_binary()}")
        desk = Desktop(self)
        destdir = desk.root / "destdir"
        subprocess.run(["cmake", "--install", str(build), "--prefix", "/usr"], check=True,
                       capture_output=True, env={**os.environ, "DESTDIR": str(destdir)})
        for path in ("usr/bin/kvastro", "usr/share/kvastro/teppe.png",
                     f"usr/share/applications/{APP_ID}.desktop", f"etc/xdg/autostart/{APP_ID}.desktop",
                     f"usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"usr/share/icons/hicolor/48x48/apps/{APP_ID}.png"):
            self.assertTrue((destdir / path).is_file(), path)
        self.assertFalse((destdir / "usr/bin/teppe.png").exists())

        # The same rug as the built program's, which finds the picture beside itself.
        desk.start_session(desktop_icons=False)
        built = desk.start_kvastro()
        (rug,) = desk.rug_windows()
        expected = desk.wait_still(rug.rect, "the built program's rug")
        desk.stop(built)
        desk.start_kvastro(program=str(destdir / "usr/bin/kvastro"))
        self.assertEqual([w.rect for w in desk.rug_windows()], [rug.rect])
        shown = desk.wait_still(rug.rect, "the installed program's rug")
        desk.save(shown, "installed-rug")
        self.assertEqual(shown.differing_pixels(expected), 0, "the installed program draws the picture")


if __name__ == "__main__":
    unittest.main()
