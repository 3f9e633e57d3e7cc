#pragma once

#include <QRect>
#include <QRectF>

#include <optional>
#include <vector>

// Where the rugs lie on the screens, whichever window system shows them.

// Where a rug window lies on a screen whose visible area is visibleFrame: never narrower than 620,
// 62 % as high as it is wide, centred on the visible area (overhanging it when larger).
QRectF rugWindowFrame(const QRectF &visibleFrame);

// The frame on whole logical pixels, each edge rounded to the nearest.
QRect wholePixels(const QRectF &frame);

struct ScreenArea
{
    QRect geometry;
    QRect available;
};

// The area a rug is centred on: the screen's available area, never larger than the screen itself
// (Qt 6.4 can still report the available area of a screen's old size after a change), the whole
// screen when they do not meet.
QRect visibleFrame(const ScreenArea &screen);

// Where each screen's rug window lies, in screen order: the rugWindowFrame of its visible frame,
// cut to the screen so that it never reaches onto another one. None for a screen whose window
// would overlap an earlier one (mirrored or overlapping monitors show one rug).
std::vector<std::optional<QRect>> rugWindowPlaces(const std::vector<ScreenArea> &screens);
