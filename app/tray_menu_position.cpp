/*
 * Finds the top left corner for a popup in two steps. anchorOf turns the icon, a panel or the
 * pointer into a rectangle plus a screen edge, then trayMenuPosition sets the menu against that
 * rectangle, facing away from the edge. The last clamp uses the whole screen, not the available
 * area, so the menu may cover a panel.
 */
#include "tray_menu_position.h"

#include <algorithm>
#include <optional>

namespace {

enum class Edge { bottom, top, left, right };

struct Anchor
{
    QRect icon;
    Edge edge; // of the screen, where the icon's panel lies
};

Edge nearestEdge(QPoint c, QRect screen)
{
    const int toBottom = screen.bottom() - c.y(), toTop = c.y() - screen.top();
    const int toRight = screen.right() - c.x(), toLeft = c.x() - screen.left();
    const int nearest = std::min({toBottom, toTop, toRight, toLeft});
    // Ties go to bottom, then top, then right: a centre at (1910, 1070) on a 1920x1080 screen at
    // the origin is 9 from both bottom and right, and counts as bottom.
    if (nearest == toBottom)
        return Edge::bottom;
    if (nearest == toTop)
        return Edge::top;
    return nearest == toRight ? Edge::right : Edge::left;
}

// The far end (right or bottom) of the panel strip that the available area leaves on one side of
// the screen; none when the available area fills the screen.
std::optional<Anchor> panelFarEnd(QRect screen, QRect available)
{
    const QSize dot(1, 1);
    // With panels on several sides the first match wins. An available area of 1920x1040 on that
    // screen gives the dot (1919, 1040), the panel's first row.
    if (available.bottom() < screen.bottom())
        return Anchor {QRect(QPoint(available.right(), available.bottom() + 1), dot), Edge::bottom};
    if (available.top() > screen.top())
        return Anchor {QRect(QPoint(available.right(), available.top() - 1), dot), Edge::top};
    if (available.right() < screen.right())
        return Anchor {QRect(QPoint(available.right() + 1, available.bottom()), dot), Edge::right};
    if (available.left() > screen.left())
        return Anchor {QRect(QPoint(available.left() - 1, available.bottom()), dot), Edge::left};
    return std::nullopt;
}

Anchor anchorOf(QRect icon, QRect screen, QRect available, QPoint pointer)
{
    if (!icon.isEmpty())
        return {icon, nearestEdge(icon.center(), screen)};
    const bool pointerOnPanel = screen.contains(pointer) && !available.contains(pointer);
    if (!pointerOnPanel) {
        if (const std::optional<Anchor> farEnd = panelFarEnd(screen, available))
            return *farEnd;
    }
    return {QRect(pointer, QSize(1, 1)), nearestEdge(pointer, screen)};
}

} // namespace

QPoint trayMenuPosition(QRect icon, QSize menu, QRect screen, QRect available, QPoint pointer)
{
    const Anchor a = anchorOf(icon, screen, available, pointer);
    QPoint p;
    switch (a.edge) {
    case Edge::bottom:
        p = QPoint(a.icon.left(), a.icon.top() - menu.height());
        break;
    case Edge::top:
        p = QPoint(a.icon.left(), a.icon.bottom() + 1);
        break;
    case Edge::right:
        p = QPoint(a.icon.left() - menu.width(), a.icon.top());
        break;
    case Edge::left:
        p = QPoint(a.icon.right() + 1, a.icon.top());
        break;
    }
    // std::clamp needs its upper bound not below the lower, hence the max: a menu wider than the
    // screen starts at the left edge.
    const int x = std::clamp(p.x(), screen.left(),
                             std::max(screen.left(), screen.right() + 1 - menu.width()));
    const int y = std::clamp(p.y(), screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - menu.height()));
    return {x, y};
}
