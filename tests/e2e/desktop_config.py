"""What the desktop programs of an end-to-end test read at start: file manager, panel and window
manager settings, and a stand-in for the desktop's folder opener."""

import re
from pathlib import Path


def write_config(home, bin_dir, opened_log):
    """Settings for the desktop programs in a fresh home, and a folder opener that only records."""
    cfg = home / ".config"
    (cfg / "pcmanfm/default").mkdir(parents=True)
    (cfg / "pcmanfm/default/desktop-items-0.conf").write_text(
        "[*]\nwallpaper_mode=color\ndesktop_bg=#3a6ea5\ndesktop_fg=#ffffff\n"
        "desktop_shadow=#000000\nshow_wm_menu=0\nshow_documents=0\nshow_trash=0\nshow_mounts=0\n")
    (cfg / "pcmanfm/default/pcmanfm.conf").write_text(
        "[config]\nbm_open_method=0\n[volume]\nmount_on_startup=0\nmount_removable=0\nautorun=0\n"
        "[ui]\nalways_show_tabs=0\nwin_width=520\nwin_height=400\nsplitter_pos=150\n"
        "view_mode=icon\nshow_hidden=0\nsort=name;ascending;\n")
    (cfg / "user-dirs.dirs").write_text('XDG_DESKTOP_DIR="$HOME/Desktop"\n')
    (cfg / "tint2").mkdir()
    (cfg / "tint2/tint2rc").write_text(TINT2RC)
    (cfg / "openbox").mkdir()
    rc = Path("/etc/xdg/openbox/rc.xml").read_text()
    rc = re.sub(r"<popupTime>\d+</popupTime>", "<popupTime>0</popupTime>", rc)
    (cfg / "openbox/rc.xml").write_text(rc)

    # Opening a folder must never start a real file manager here: both the xdg-open on PATH and
    # the desktop's default handler for folders only write down what they were asked to open.
    recorder = bin_dir / "xdg-open"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{opened_log}"\n')
    recorder.chmod(0o755)
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True)
    (apps / "e2e-recorder.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={recorder} %u\n"
        "MimeType=inode/directory;\nNoDisplay=true\n")
    (cfg / "mimeapps.list").write_text("[Default Applications]\ninode/directory=e2e-recorder.desktop\n")


TINT2RC = """\
rounded = 0
border_width = 0
background_color = #202020 100
border_color = #000000 0

panel_items = TS
panel_size = 100% 30
panel_margin = 0 0
panel_padding = 2 0 2
panel_background_id = 1
panel_position = bottom center horizontal
panel_layer = top
panel_monitor = all
panel_dock = 0
wm_menu = 0
autohide = 0
strut_policy = follow_size

taskbar_mode = single_desktop
taskbar_padding = 2 2 2
taskbar_background_id = 0
taskbar_active_background_id = 0
taskbar_name = 0
task_text = 1
task_icon = 1
task_centered = 1
task_maximum_size = 200 30
task_padding = 4 2 4
task_font_color = #ffffff 100
task_background_id = 0
task_active_background_id = 0

systray_padding = 4 2 4
systray_background_id = 0
systray_sort = ascending
systray_icon_size = 24
systray_icon_asb = 100 0 0
"""
