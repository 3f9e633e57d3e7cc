#pragma once

#include "render/rug_scene.h"

#include <QRegion>

// Where a rug drawn from scene takes the pointer, in the view's own pixels with y down (as the
// window counts them): the rug's footprint as the flop places it, and while a corner is folded,
// the few pixels its crease and the flap's shadow reach past the edges. A lifted corner's cut-off
// triangle stays in: were it let through, the pointer that lifts the corner would leave the rug,
// the corner would sink, and the pointer would be on the rug again.
QRegion inputOutline(const RugScene &scene);
