/*
 * Works out one rug rectangle per screen by centring a frame on the visible area, rounding it to
 * whole pixels, cutting it to the screen and testing it against the places already given out.
 */
#include "rug_window_places.h"

#include <algorithm>
#include <cmath>

QRectF rugWindowFrame(const QRectF &visibleFrame)
{
    const double width = std::max(0.46 * visibleFrame.width(), 620.0);
    const double height = 0.62 * width;
    const QPointF centre = visibleFrame.center();
    return {centre.x() - 0.5 * width, centre.y() - 0.5 * height, width, height};
}

QRect wholePixels(const QRectF &frame)
{
    const auto round = [](double v) {
        return static_cast<int>(std::lround(v));
    };
    // The size follows from the rounded edges and can differ from the rounded size: a 1920 by 1080
    // area at the origin gives a width of 883.2 from 518.4 to 1401.6, hence 518 to 1402, 884
    // pixels.
    const int left = round(frame.left());
    const int top = round(frame.top());
    return QRect(left, top, round(frame.right()) - left, round(frame.bottom()) - top);
}

QRect visibleFrame(const ScreenArea &screen)
{
    const QRect visible = screen.available & screen.geometry;
    return visible.isEmpty() ? screen.geometry : visible;
}

std::vector<std::optional<QRect>> rugWindowPlaces(const std::vector<ScreenArea> &screens)
{
    std::vector<std::optional<QRect>> places;
    for (const ScreenArea &screen : screens) {
        const QRect place = wholePixels(rugWindowFrame(visibleFrame(screen))) & screen.geometry;
        const bool overlaps = std::any_of(places.begin(), places.end(), [&](const auto &other) {
            return other && other->intersects(place);
        });
        // The empty entry keeps the result's indices equal to the screens'; it blocks no later
        // screen, since the overlap test skips it.
        if (place.isEmpty() || overlaps)
            places.emplace_back();
        else
            places.emplace_back(place);
    }
    return places;
}
