#pragma once

// What the fast pass's pieces share: the frame's transforms and the pixels an area reaches.

#include "fold_geometry.h"
#include "rug_scene.h"

#include <QImage>
#include <QRectF>
#include <QTransform>

#include <cmath>

namespace fast_pass {

// The rug's shadow is blurred at this fraction of the resolution, or at half of it for wide
// blurs, keeping a deviation of at least two pixels (it is 9 pixels or more at full size).
constexpr double casterScale = 0.25;

inline QRect alignedOut(QRectF r, int step = 1)
{
    const int left = int(std::floor(r.left() / step)) * step;
    const int top = int(std::floor(r.top() / step)) * step;
    const int right = int(std::ceil(r.right() / step)) * step;
    const int bottom = int(std::ceil(r.bottom() / step)) * step;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The rug's y-up space to frame pixels, without the flop and with it.
inline QTransform uprightTransform(const RugScene &scene, qreal ratio)
{
    return QTransform(ratio, 0, 0, -ratio, 0, scene.bounds.height() * ratio);
}

inline QTransform frameTransform(const RugScene &scene, qreal ratio)
{
    return settleTransform(scene.bounds, scene.settle) * uprightTransform(scene, ratio);
}

// The frame's pixels an area in frame pixels touches, and one more all round.
inline QRect reachOf(QRectF area, QSize frame)
{
    return alignedOut(area).adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), frame);
}

inline QImage blankLayer(QSize size, qreal ratio)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    return layer;
}

} // namespace fast_pass
