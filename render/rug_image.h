#pragma once

#include <QImage>
#include <QRectF>

namespace Rug {

// teppe.png from the installed data folder (share/kvastro beside the executable's bin), else the
// folder of the program as started, else the current folder. A null image when none loads.
QImage loadImage();

// The part of the picture that is rug (alpha 25 or more), in the picture's unit square with the
// origin at its lower left. (0, 0, 1, 1) when nothing can be measured.
QRectF opaqueBounds(const QImage &image);

} // namespace Rug
