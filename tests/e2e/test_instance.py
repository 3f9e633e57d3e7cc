"""One Kvastro per display: a second start leaves the first alone, and a killed one keeps no new
one out; Qt's own options do not stop a start."""

import os
import signal
import time
import unittest

from harness import Desktop, kvastro_binary, wait_until


class InstanceTest(unittest.TestCase):
    def rugs_on_display(self, desk):
        """Every viewable rug window of any Kvastro process."""
        out = desk.run("xdotool", "search", "--onlyvisible", "--classname", "kvastro", check=False)
        rects = (desk.geometry(w) for w in map(int, out.split()))
        return [r for r in rects if r is not None and r.w >= 600]

    def test_a_second_start_exits_and_a_killed_one_keeps_none_out(self):
        desk = Desktop(self)
        desk.start_session(desktop_icons=False)
        first = desk.start_kvastro()

        second = desk.spawn("kvastro-second", [kvastro_binary()])
        self.assertEqual(second.wait(20), 0)
        self.assertEqual(desk.log("kvastro-second").splitlines(),
                         [f"kvastro: Kvastro already runs on this display ({desk.env['DISPLAY']})."])
        time.sleep(1.0)  # time enough for a second rug to show, were one to come
        self.assertEqual(len(self.rugs_on_display(desk)), 1)
        self.assertTrue(desk.running(first))

        os.killpg(first.pid, signal.SIGKILL)
        first.wait(10)
        # Qt's own options are taken as a Linux user expects.
        third = desk.start_kvastro(arguments=["-platform", "xcb", "-name", "kvastro"])
        self.assertEqual(len(self.rugs_on_display(desk)), 1)
        time.sleep(1.0)
        self.assertTrue(desk.running(third), desk.log("kvastro"))


if __name__ == "__main__":
    unittest.main()
