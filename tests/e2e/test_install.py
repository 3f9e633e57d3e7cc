"""What `cmake --install` puts in place and what the Debian package holds: the installed program,
started at login by its autostart entry, showing the rug picture it finds in its prefix; an entry
that starts nothing once the program is gone; a stripped program; a man page that reads as its
--help; and a package lintian has nothing to say about."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from types import SimpleNamespace

from harness import Desktop, kvastro_binary, wait_until

APP_ID = "io.github.kvastro.Kvastro"
# What openbox-session runs at login to start the XDG autostart entries.
AUTOSTART = next(iter(glob.glob("/usr/lib/*/openbox-xdg-autostart")), "openbox-xdg-autostart")


def build_folder(test):
    build = Path(kvastro_binary()).resolve().parent.parent
    if not (build / "CMakeCache.txt").is_file():
        test.skipTest(f"no build folder above {kvastro_binary()}")
    return build


def install(build, destdir):
    subprocess.run(["cmake", "--install", str(build), "--prefix", "/usr"], check=True,
                   capture_output=True, env={**os.environ, "DESTDIR": str(destdir)})


def group_running(pgid, program):
    """The id of a process of the group that runs program, or None."""
    for entry in Path("/proc").iterdir():
        try:
            if (entry.name.isdigit() and os.getpgid(int(entry.name)) == pgid
                    and os.readlink(entry / "exe") == str(program)):
                return int(entry.name)
        except OSError:  # gone meanwhile, or a zombie
            pass
    return None


def section_names(program):
    out = subprocess.run(["readelf", "--section-headers", "--wide", str(program)], check=True,
                         capture_output=True, text=True).stdout
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", out, re.MULTILINE))


def words(text):
    return " ".join(text.split())


class InstallTest(unittest.TestCase):
    def test_the_autostart_entry_starts_the_installed_program_until_it_is_removed(self):
        build = build_folder(self)
        if not os.access(AUTOSTART, os.X_OK):
            self.skipTest(f"{AUTOSTART} is not installed (tools/install-deps test)")
        desk = Desktop(self)
        destdir = desk.root / "destdir"
        install(build, destdir)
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

        # A login with the program installed: the session's autostart finds it on PATH.
        desk.env["PATH"] = f"{destdir / 'usr/bin'}:{desk.env['PATH']}"
        desk.env["XDG_CONFIG_DIRS"] = str(destdir / "etc/xdg")
        login = desk.spawn("autostart", [AUTOSTART, "OPENBOX"])
        program = destdir / "usr/bin/kvastro"
        started = wait_until("the autostarted program", lambda: group_running(login.pid, program))
        desk.kvastro = SimpleNamespace(pid=started)
        wait_until("its rug", lambda: [w.rect for w in desk.rug_windows()] == [rug.rect], timeout=20)
        shown = desk.wait_still(rug.rect, "the installed program's rug")
        desk.save(shown, "installed-rug")
        self.assertEqual(shown.differing_pixels(expected), 0, "the installed program draws the picture")
        desk.stop(login)  # its group, with the program it started

        # `apt remove` takes the program and keeps the autostart entry, a conffile: the next
        # login must not try to start what is gone.
        program.unlink()
        listed = desk.run(AUTOSTART, "--list", "OPENBOX")
        self.assertIn("[ ] Kvastro", listed)
        self.assertIn("Excluded by: TryExec (kvastro)", listed)
        menu_entry = destdir / f"usr/share/applications/{APP_ID}.desktop"
        self.assertEqual(menu_entry.read_text(),
                         (destdir / f"etc/xdg/autostart/{APP_ID}.desktop").read_text(),
                         "the menu hides the entry as the autostart skips it")

    def test_the_installed_program_is_stripped_and_its_man_page_reads_as_its_help(self):
        build = build_folder(self)
        for tool in ("readelf", "man"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed (tools/install-deps test)")
        with tempfile.TemporaryDirectory(prefix="kvastro-install-") as root:
            destdir = Path(root)
            install(build, destdir)
            program = destdir / "usr/bin/kvastro"
            sections = section_names(program)
            self.assertIn(".text", sections)
            self.assertEqual({s for s in sections if s == ".symtab" or s.startswith((".debug", ".comment"))},
                             set(), "installed without symbols or debugging information")

            answer = lambda option: subprocess.run(
                [str(program), option], check=True, capture_output=True, text=True,
                stdin=subprocess.DEVNULL).stdout
            help_text, version = answer("--help"), answer("--version")
            page = words(subprocess.run(
                ["man", "--local-file", str(destdir / "usr/share/man/man1/kvastro.1.gz")],
                check=True, capture_output=True, text=True,
                env={**os.environ, "MANWIDTH": "200", "LC_ALL": "C.UTF-8"}).stdout)
            lines = help_text.splitlines()
            self.assertTrue(lines[0].startswith("Usage: "), help_text)
            self.assertIn(f"DESCRIPTION {words(lines[1])}", page)
            # An option's line starts with its names; a longer text goes on in lines of its own.
            options = []
            for line in lines[lines.index("Options:") + 1:]:
                if line.startswith("  -"):
                    options.append(line.strip())
                elif line.startswith("   ") and options:
                    options[-1] += " " + line.strip()
            self.assertGreaterEqual(len(options), 3, help_text)
            for option in options:
                names, text = re.split(r"\s{2,}", option, maxsplit=1)
                self.assertIn(f"{names} {words(text)}", page, "the man page tells each option as --help does")
            self.assertIn(words(version), page)

    def test_the_debian_package_passes_lintian(self):
        build = build_folder(self)
        for tool in ("cpack", "lintian"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed (tools/install-deps test)")
        with tempfile.TemporaryDirectory(prefix="kvastro-package-") as root:
            subprocess.run(["cpack", "-G", "DEB", "--config", str(build / "CPackConfig.cmake"), "-B", root],
                           check=True, capture_output=True, stdin=subprocess.DEVNULL)
            (package,) = Path(root).glob("kvastro_*.deb")
            checked = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-info",
                                      str(package)], capture_output=True, text=True, stdin=subprocess.DEVNULL)
            print(f"lintian {package.name}:\n{checked.stdout}", end="")
            self.assertEqual(checked.returncode, 0, f"lintian: {checked.stdout}{checked.stderr}")
            self.assertNotRegex(checked.stdout, r"(?m)^[EW]: ")


if __name__ == "__main__":
    unittest.main()
