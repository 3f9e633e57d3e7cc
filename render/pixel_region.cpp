/*
 * Converts regions rectangle by rectangle, flooring the near edges and ceiling the far ones, so a
 * round trip may grow a region.
 */
#include "pixel_region.h"

#include <cmath>

QRegion logicalToDevice(const QRegion &logical, qreal ratio)
{
    if (ratio == 1)
        return logical;
    QRegion device;
    for (const QRect &r : logical) {
        const int left = int(std::floor(r.left() * ratio));
        const int top = int(std::floor(r.top() * ratio));
        // right() is the last pixel inside, hence the + 1: at ratio 1.5, pixel 1 spans 1.5 to 3
        // and becomes pixels 1 and 2.
        const int right = int(std::ceil((r.right() + 1) * ratio));
        const int bottom = int(std::ceil((r.bottom() + 1) * ratio));
        device |= QRect(left, top, right - left, bottom - top);
    }
    return device;
}

QRegion deviceToLogical(const QRegion &device, qreal ratio)
{
    if (ratio == 1)
        return device;
    QRegion logical;
    for (const QRect &r : device) {
        const QPoint from(int(std::floor(r.left() / ratio)), int(std::floor(r.top() / ratio)));
        const QPoint to(int(std::ceil((r.right() + 1) / ratio)),
                        int(std::ceil((r.bottom() + 1) / ratio)));
        // This QRect constructor includes its second corner, so the excluded end steps back by
        // one.
        logical += QRect(from, to - QPoint(1, 1));
    }
    return logical;
}
