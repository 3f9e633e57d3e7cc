#include "rug_geometry.h"

QRectF rugRect(QSizeF bounds, double imageAspect)
{
    // An inset of more than half a side leaves the null rectangle: nothing in either direction.
    const bool fits = bounds.width() >= 2 * rugMargin && bounds.height() >= 2 * rugMargin;
    const double rw = fits ? bounds.width() - 2 * rugMargin : 0.0;
    const double rh = fits ? bounds.height() - 2 * rugMargin : 0.0;
    double width = rw;
    double height = rw / imageAspect;
    if (rh < height) {
        height = rh;
        width = rh * imageAspect;
    }
    return QRectF(0.5 * bounds.width() - 0.5 * width, 0.5 * bounds.height() - 0.5 * height, width,
                  height);
}

std::array<Corner, 4> cornerGeometry(QSizeF bounds, double imageAspect)
{
    const QRectF r = rugRect(bounds, imageAspect);
    // QRectF is used y-up here: top() is the smallest y, the lower edge.
    return {{
        {QPointF(r.left(), r.top()), +1, +1},
        {QPointF(r.right(), r.top()), -1, +1},
        {QPointF(r.right(), r.bottom()), -1, -1},
        {QPointF(r.left(), r.bottom()), +1, -1},
    }};
}
