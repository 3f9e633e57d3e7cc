#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <vector>

namespace Rug {

// teppe.png from the installed data folder (share/kvastro beside the executable's bin), else the
// folder of the program as started, else the current folder. A null image when none loads.
QImage loadImage();

// The places loadImage() tries, in order, for the given executable folder, first command-line
// argument and current folder. An empty executable folder or argument leaves its place out.
std::vector<QString> imageCandidates(const QString &appDir, const QString &argv0,
                                     const QString &currentDir);

// The first of the files that loads as a picture, premultiplied for fast drawing; null if none.
QImage loadFirstImage(const std::vector<QString> &candidates);

// The part of the picture that is rug (alpha 25 or more), in the picture's unit square with the
// origin at its lower left. (0, 0, 1, 1) when nothing can be measured.
QRectF opaqueBounds(const QImage &image);

} // namespace Rug
