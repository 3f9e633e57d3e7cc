#pragma once

class QRegion;
class QWidget;

namespace x11 {

// Lets the pointer (clicks, wheel, hover, drags and drops) through the top-level window wherever
// it lies outside region, given in the window's logical pixels, y down. Does nothing where the
// platform has no input shape (anything but X11 with the SHAPE extension, e.g. offscreen).
void setInputRegion(QWidget *window, const QRegion &region);

} // namespace x11
