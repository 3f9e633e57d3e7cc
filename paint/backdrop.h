#pragma once

#include <QImage>
#include <QRegion>

// A frame of premultiplied pixels as it looks over an opaque picture behind it, for a window that
// nothing blends with what lies below.
namespace paint {

// Lays the frame's pixels in region (frame pixels) over the same pixels of backdrop into target,
// which come out opaque. All three images have the frame's size and Format_ARGB32_Premultiplied;
// the backdrop's alpha is taken as opaque.
void layOverBackdrop(const QImage &frame, const QImage &backdrop, const QRegion &region,
                     QImage &target);

// The frame's pixels of at least minimumAlpha (1 to 255) within the given rectangle, as rows of
// runs with equal rows merged: what a window cut to its visible part keeps.
QRegion visiblePixels(const QImage &frame, int minimumAlpha, const QRect &within);
inline QRegion visiblePixels(const QImage &frame, int minimumAlpha)
{
    return visiblePixels(frame, minimumAlpha, frame.rect());
}

} // namespace paint
