#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the tray menu opens on a left click, as its top left corner: beside the tray icon, on the
// side away from the screen edge the icon sits at, kept on the screen. An icon of unknown place
// (an empty rectangle, as a StatusNotifierItem tray gives) is taken to be under the pointer while
// the pointer is on a panel (outside the available area); otherwise, with a panel known (an
// available area smaller than the screen), at that panel's far end, where trays sit: an X11
// program under XWayland does not see the pointer move over a Wayland panel, so the pointer it
// knows is stale there. With no panel known, the pointer is all there is.
QPoint trayMenuPosition(QRect icon, QSize menu, QRect screen, QRect available, QPoint pointer);
