/*
 * Turns pointer positions into target lifts for the corners, and left-button drags into window
 * moves. Hover sets targets only while no drag is over the rug and no lifts are held, whereas
 * reactToPointer() sets them regardless. A new target moves nothing by itself, so each change is
 * followed by startAnimating().
 */
#include "rug_view.h"

#include "pointer_lifts.h"

void RugView::mouseMoved(QPointF p)
{
    if (dragging || heldLifts)
        return;
    int corner = 0;
    if (const auto lifts = hoverLifts(QSizeF(bounds), imageAspect, p, &corner)) {
        baseTargets = *lifts;
        startAnimating();
        hoverCorner = corner;
    } else if (hoverCorner) {
        // Flattening happens once, on leaving a corner's reach; later moves outside find
        // hoverCorner empty and leave targets and timer alone.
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
    baseTargets = dragLifts(QSizeF(bounds), imageAspect, p);
    startAnimating();
}

void RugView::dropFlop(double strength)
{
    // The kick is added to whatever speed a corner already has, while the settle spring starts
    // afresh from 0. A strength of 0.4 takes 1.2 off each corner's velocity and starts settle at
    // 0.88.
    for (Spring &corner : corners)
        corner.velocity -= 3 * strength;
    settle.value = 0;
    settle.velocity = 2.2 * strength;
    settle.target = 0;
    baseTargets = {};
    startAnimating();
}

void RugView::pointerMoved(QPointF windowPos, QPointF onScreen, Qt::MouseButtons buttons)
{
    // A release the host never saw ends the move as well.
    if (windowGrab && !buttons.testFlag(Qt::LeftButton))
        windowGrab.reset();
    if (windowGrab) {
        const QPointF delta = onScreen - *windowGrab;
        // The grab point moves along, so each delta covers just the step since the last event: x
        // going 100, 103, 107 gives 3, then 4.
        windowGrab = onScreen;
        if (!delta.isNull())
            emit moveWindowBy(delta);
        return;
    }
    mouseMoved(toView(windowPos));
}

void RugView::pointerLeft()
{
    mouseExited();
}

void RugView::pointerPressed(QPointF, QPointF onScreen, Qt::MouseButton button)
{
    // Moving the window ourselves keeps the double click, which a system move would swallow.
    if (button == Qt::LeftButton)
        windowGrab = onScreen;
}

void RugView::pointerDoubleClicked(QPointF, Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        peekUnder();
}

void RugView::pointerReleased(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        windowGrab.reset();
}
