#pragma once

class QWidget;

namespace x11 {

// Keeps what Qt believes of the top-level window's place equal to where the X server has it.
// Qt learns the place from ConfigureNotify events, asking the server for the position when the
// event is the server's own; a window manager that reparents the window into a frame it places
// only afterwards (openbox, after a change of monitors) can let that question be answered while
// the frame still lies where it was made, and nothing tells Qt when the frame then moves. Qt
// then maps drags, and the window's own moves, by the wrong place: a drop on the rug lands
// beside it. The place is checked whenever the window is exposed and when a drag enters it. Does
// nothing where Qt does not run on X11.
void keepTruePlace(QWidget *window);

} // namespace x11
