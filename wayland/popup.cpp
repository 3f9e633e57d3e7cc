/*
 * Gives a surface the popup role under a layer surface, places it by a positioner and commits it.
 * Its owner hears of it at the first configure, and can draw from then on.
 */
#include "popup.h"

#include "connection.h"
#include "layer_surface.h"
#include "listeners.h"
#include "seat.h"
#include "surface_events.h"

namespace wayland {

// The parent's scale is rounded up to a whole number: 1.25 gives 2, 2.0 stays 2.
Popup::Popup(LayerSurface &parent, SurfaceEvents &events, QPoint at, QSize size,
             std::optional<uint32_t> grabSerial)
    : Surface(parent.connection(), events, int(parent.scale() + 0.999))
    , wanted(size)
{
    const Globals &globals = connection().globals();
    xdgSurface = xdg_wm_base_get_xdg_surface(globals.wmBase, Surface::handle());
    xdg_surface_add_listener(xdgSurface, &Listeners::xdgSurface, this);
    xdg_positioner *positioner = xdg_wm_base_create_positioner(globals.wmBase);
    xdg_positioner_set_size(positioner, size.width(), size.height());
    xdg_positioner_set_anchor_rect(positioner, at.x(), at.y(), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(positioner,
                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X
                                                 | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y
                                                 | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X
                                                 | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
    // No xdg parent: the layer surface adopts the popup below, which must happen before the first
    // commit.
    popup = xdg_surface_get_popup(xdgSurface, nullptr, positioner);
    xdg_positioner_destroy(positioner);
    xdg_popup_add_listener(popup, &Listeners::popup, this);
    zwlr_layer_surface_v1_get_popup(parent.handle(), popup);
    // A grab has to be asked for before the popup is mapped.
    if (grabSerial && connection().seat())
        xdg_popup_grab(popup, connection().seat()->handle(), *grabSerial);
    // Committed without a buffer, to ask for the first configure.
    commit();
}

Popup::~Popup()
{
    // The role object must go before its xdg_surface.
    xdg_popup_destroy(popup);
    xdg_surface_destroy(xdgSurface);
}

void Popup::configure(uint32_t serial)
{
    xdg_surface_ack_configure(xdgSurface, serial);
    if (configuredOnce)
        return;
    configuredOnce = true;
    // Sized first, as the handlers of configured() draw nothing while the size is empty.
    resize(wanted);
    events().configured(wanted);
}

} // namespace wayland
