#pragma once

#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "relative-pointer-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland {

// Every listener of the protocol objects the program owns, in one place: each turns the
// compositor's event into a call on the object that owns the proxy (its user data).
struct Listeners
{
    static const wl_registry_listener registry;
    static const wl_output_listener output;
    static const wl_surface_listener surface;
    static const wl_callback_listener frame;
    static const wl_callback_listener placed;
    static const wl_buffer_listener buffer;
    static const wp_fractional_scale_v1_listener fractionalScale;
    static const zwlr_layer_surface_v1_listener layerSurface;
    static const xdg_wm_base_listener wmBase;
    static const xdg_surface_listener xdgSurface;
    static const xdg_popup_listener popup;
    static const wl_seat_listener seat;
    static const wl_pointer_listener pointer;
    static const zwp_relative_pointer_v1_listener relativePointer;
    static const wl_keyboard_listener keyboard;
    static const wl_data_device_listener dataDevice;
    static const wl_data_offer_listener dataOffer;
};

} // namespace wayland
