#pragma once

#include <QPointF>
#include <QSize>

#include <cstdint>

namespace wayland {

class DataOffer;

// What a surface of the program hears from the compositor, for whoever shows something on it.
// Positions are in the surface's logical pixels, y down.
class SurfaceEvents
{
public:
    virtual ~SurfaceEvents() = default;

    // A layer surface's first configure: the size of the output's area that panels leave free.
    virtual void usableArea(QSize) { }
    // The compositor has given the surface its size; a frame may be shown.
    virtual void configured(QSize) { }
    // The scale to draw at has changed; the next frame is drawn whole.
    virtual void scaleChanged() { }
    // The compositor has shown the last frame and is ready for the next one.
    virtual void frameDone() { }
    // The compositor took the surface away (an output gone, a popup dismissed).
    virtual void closed() { }

    virtual void pointerEntered(QPointF, uint32_t /*serial*/) { }
    virtual void pointerMoved(QPointF, uint32_t /*time*/) { }
    virtual void pointerLeft() { }
    // How far the pointer moved, whatever became of the surface meanwhile (where the compositor
    // reports relative motion).
    virtual void pointerMovedBy(QPointF) { }
    // A button (as evdev numbers it: BTN_LEFT 0x110, BTN_RIGHT 0x111) went down or up.
    virtual void pointerButton(uint32_t /*button*/, bool /*pressed*/, uint32_t /*serial*/,
                               uint32_t /*time*/)
    {
    }
    // A key (evdev code) went down while the surface has the keyboard.
    virtual void keyPressed(uint32_t /*key*/, bool /*control*/) { }

    // A drag is over the surface: true when its offer is to be taken, asked again as it moves
    // (its source may change the actions it allows).
    virtual bool dragEntered(QPointF, const DataOffer &) { return false; }
    virtual bool dragMoved(QPointF, const DataOffer &) { return false; }
    // It left, or its offer stopped being taken.
    virtual void dragLeft() { }
    // The offer taken was dropped and its list read: the bytes of text/uri-list, or none when
    // the source gave nothing in time.
    virtual void dropped(const QByteArray & /*uriList*/, bool /*read*/) { }
};

} // namespace wayland
