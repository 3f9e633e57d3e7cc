#pragma once

#include "render/rug_geometry.h"

#include <array>
#include <optional>

using Lifts = std::array<double, 4>;

struct NearestCorner
{
    int index = 0;
    double distance = 0;
};

// The corner nearest p; on equal distances the lower index wins.
NearestCorner nearestCorner(const std::array<Corner, 4> &corners, QPointF p);

// Hover lifts for a pointer at p: up to 0.14 on the nearest corner inside 0.22 of the rug's
// shorter side, none outside that radius.
std::optional<Lifts> hoverLifts(QSizeF bounds, double imageAspect, QPointF p,
                                int *hoveredCorner = nullptr);

// Lifts during a drag at p: the nearest corner from 0.35 to 1, its neighbours 0.04.
Lifts dragLifts(QSizeF bounds, double imageAspect, QPointF p);
