#include "rug_view.h"

#include "input_outline.h"
#include "platform/input_shape.h"

void RugView::updateInputRegion()
{
    // Cheap to work out each frame; the window hears of it only when a pixel edge moves.
    const QRegion region = inputOutline(scene()).translated(mapTo(window(), QPoint(0, 0)));
    if (inputRegion == region)
        return;
    inputRegion = region;
    platform::setInputRegion(window(), region);
}

void RugView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateInputRegion();
}

void RugView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A native window made anew starts without a shape.
    inputRegion.reset();
    updateInputRegion();
    // The first frame is drawn while the window manager maps the window.
    showFrame();
}
