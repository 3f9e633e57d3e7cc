#pragma once

class QWidget;

namespace x11 {

// Asks the window manager to keep the top-level window just above the desktop, on every virtual
// desktop, out of the taskbar and the pager. Call it before the window is first shown. Does
// nothing where the platform has no such notion (anything but X11, e.g. offscreen).
void placeOnDesktopLayer(QWidget *window);

} // namespace x11
