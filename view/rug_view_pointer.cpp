#include "rug_view.h"

#include "pointer_lifts.h"

#include <QEnterEvent>
#include <QMouseEvent>

void RugView::mouseMoved(QPointF p)
{
    if (dragging || heldLifts)
        return;
    int corner = 0;
    if (const auto lifts = hoverLifts(QSizeF(size()), imageAspect, p, &corner)) {
        baseTargets = *lifts;
        startAnimating();
        hoverCorner = corner;
    } else if (hoverCorner) {
        hoverCorner.reset();
        baseTargets = {};
        startAnimating();
    }
}

void RugView::mouseExited()
{
    if (dragging || heldLifts)
        return;
    hoverCorner.reset();
    baseTargets = {};
    startAnimating();
}

void RugView::reactToPointer(QPointF p, double)
{
    baseTargets = dragLifts(QSizeF(size()), imageAspect, p);
    startAnimating();
}

void RugView::dropFlop(double strength)
{
    for (Spring &corner : corners)
        corner.velocity -= 3 * strength;
    settle.value = 0;
    settle.velocity = 2.2 * strength;
    settle.target = 0;
    baseTargets = {};
    startAnimating();
}

void RugView::mouseMoveEvent(QMouseEvent *event)
{
    if (windowGrab && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - *windowGrab);
        return;
    }
    mouseMoved(toView(event->position()));
}

void RugView::mousePressEvent(QMouseEvent *event)
{
    // Moving the window ourselves keeps the double click, which a system move would swallow.
    if (event->button() == Qt::LeftButton)
        windowGrab = event->globalPosition().toPoint() - window()->pos();
}

void RugView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        peekUnder();
}

void RugView::mouseReleaseEvent(QMouseEvent *)
{
    windowGrab.reset();
}

void RugView::enterEvent(QEnterEvent *event)
{
    // A pointer warped onto the rug brings an enter without a move.
    mouseMoved(toView(event->position()));
}

void RugView::leaveEvent(QEvent *)
{
    mouseExited();
}
