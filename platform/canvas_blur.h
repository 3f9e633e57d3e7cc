#pragma once

#include <QColor>
#include <QImage>

namespace platform {

// The shadow a premultiplied layer casts: its alpha blurred by a Gaussian of the given standard
// deviation (in the layer's pixels), tinted with color. Same size as the layer, premultiplied
// ARGB32; whatever the layer has beyond its edges counts as transparent.
QImage blurredShadow(const QImage &layer, double sigma, QColor color);

} // namespace platform
