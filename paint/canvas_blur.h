#pragma once

#include <QColor>
#include <QImage>

#include <vector>

namespace paint {

// The shadow a premultiplied layer casts: its alpha blurred by a Gaussian of the given standard
// deviation (in the layer's pixels), tinted with color. Same size as the layer, premultiplied
// ARGB32; whatever the layer has beyond its edges counts as transparent.
QImage blurredShadow(const QImage &layer, double sigma, QColor color);

// The same blurred alpha, 0 to 255, one float per pixel, row after row. Given `wanted` (one byte
// a pixel, row after row), only the pixels it marks are worked out, each exactly as without it;
// the others are 0.
std::vector<float> blurredAlpha(const QImage &layer, double sigma,
                                const std::vector<uchar> *wanted = nullptr);
// The same for levels already taken out, w × h of them, row after row.
std::vector<float> blurredLevels(std::vector<float> levels, int w, int h, double sigma,
                                 const std::vector<uchar> *wanted = nullptr);

} // namespace paint
