#pragma once

#include "surface.h"

#include <QPoint>
#include <QSize>

struct xdg_popup;
struct xdg_surface;

namespace wayland {

class LayerSurface;

// A popup of a layer surface (the menu, the tool tip), placed at a point of it and kept on its
// output by the compositor, flipped or slid where it would not fit. One that grabs closes on a
// click outside it.
class Popup : public Surface
{
public:
    // at: the point of parent, in its logical pixels, the popup's top left goes to; size in
    // logical pixels. grabSerial: the serial of the press that opened it, to grab with.
    Popup(LayerSurface &parent, SurfaceEvents &events, QPoint at, QSize size,
          std::optional<uint32_t> grabSerial);
    ~Popup() override;

private:
    void configure(uint32_t serial);
    friend struct Listeners;

    xdg_surface *xdgSurface = nullptr;
    xdg_popup *popup = nullptr;
    QSize wanted;
    bool configuredOnce = false;
};

} // namespace wayland
