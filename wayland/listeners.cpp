/*
 * Routes the compositor's events to the program's objects through the tables of functions
 * libwayland calls. Most entries turn the listener's user data back into the owning object and
 * call a method on it or set a field; the ping is answered on the spot. Events the program has no
 * use for still get an empty function, because libwayland aborts when it dispatches an event to a
 * null one.
 */
#include "listeners.h"

#include "buffer_pool.h"
#include "connection.h"
#include "data_device.h"
#include "data_offer.h"
#include "layer_surface.h"
#include "output.h"
#include "popup.h"
#include "seat.h"
#include "surface.h"
#include "surface_events.h"

#include <unistd.h>

namespace wayland {
namespace {

// The cast is unchecked and adjusts nothing: the pointer given to add_listener must have been a T
// pointer when it became void. A pointer to another class in the same hierarchy could hold a
// different address.
template<typename T> T &owner(void *data)
{
    return *static_cast<T *>(data);
}

// Wayland's fixed-point numbers carry 8 fractional bits, so 384 becomes 1.5 and positions finer
// than a pixel are kept.
QPointF point(wl_fixed_t x, wl_fixed_t y)
{
    return {wl_fixed_to_double(x), wl_fixed_to_double(y)};
}

} // namespace

// Here name is the registry's number for a global, while interface is its type. A removal carries
// the number alone, so that number is what ties it to the earlier announcement.
const wl_registry_listener Listeners::registry = {
    .global
    = [](void *data, wl_registry *, uint32_t name, const char *interface,
         uint32_t version) { owner<Connection>(data).globalAdded(name, interface, version); },
    .global_remove
    = [](void *data, wl_registry *, uint32_t name) { owner<Connection>(data).globalRemoved(name); },
};

// An output's properties arrive one by one and done closes the batch, so describedAll() is the
// point where they belong together. A scale factor of zero or less is stored as 1.
const wl_output_listener Listeners::output = {
    .geometry
    = [](void *data, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
         const char *, int32_t transform) { owner<Output>(data).geometry(transform); },
    .mode = [](void *data, wl_output *, uint32_t flags, int32_t width, int32_t height,
               int32_t) { owner<Output>(data).mode(flags, width, height); },
    .done = [](void *data, wl_output *) { owner<Output>(data).describedAll(); },
    .scale = [](void *data, wl_output *,
                int32_t factor) { owner<Output>(data).scale_ = factor > 0 ? factor : 1; },
    .name = [](void *data, wl_output *,
               const char *name) { owner<Output>(data).name_ = QString::fromUtf8(name); },
    .description = [](void *, wl_output *, const char *) {},
};

const wl_surface_listener Listeners::surface = {
    .enter =
        [](void *data, wl_surface *, wl_output *output) {
            // The output's own user data leads from the proxy to its Output. Where it is null
            // there is no scale to take, and the event is passed over.
            if (auto *described = static_cast<Output *>(wl_output_get_user_data(output)))
                owner<Surface>(data).enteredOutput(described->scale());
        },
    .leave = [](void *, wl_surface *, wl_output *) {},
};

// A frame callback fires once; the proxy goes along so that the surface can tell which request was
// answered.
const wl_callback_listener Listeners::frame = {
    .done
    = [](void *data, wl_callback *callback, uint32_t) { owner<Surface>(data).frameDone(callback); },
};

// Fires once the compositor has handled the requests sent before the sync. LayerSurface::placed()
// finds the offset by the callback's address and destroys the callback: after moves to A and then
// B, the first event applies A and the second B.
const wl_callback_listener Listeners::placed = {
    .done = [](void *data, wl_callback *callback,
               uint32_t) { owner<LayerSurface>(data).placed(callback); },
};

// Until its release the compositor may still read a buffer, so its memory must not be drawn on
// before this event.
const wl_buffer_listener Listeners::buffer = {
    .release = [](void *data, wl_buffer *buffer) { owner<BufferPool>(data).released(buffer); },
};

// The scale comes in 120ths, so 180 stands for 1.5; it is passed on undivided.
const wp_fractional_scale_v1_listener Listeners::fractionalScale = {
    .preferred_scale = [](void *data, wp_fractional_scale_v1 *,
                          uint32_t scale) { owner<Surface>(data).preferredScale(scale); },
};

// A width or height of 0 leaves that side to the program: a surface placed at 300 by 200 and given
// 0 by 0 stays 300 by 200. The serial must reach configure(), which acknowledges it.
const zwlr_layer_surface_v1_listener Listeners::layerSurface = {
    .configure
    = [](void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
         uint32_t height) { owner<LayerSurface>(data).configure(serial, width, height); },
    .closed
    = [](void *data, zwlr_layer_surface_v1 *) { owner<LayerSurface>(data).closedByCompositor(); },
};

// The pong must carry the ping's serial; a compositor may treat a client that does not answer as
// hung.
const xdg_wm_base_listener Listeners::wmBase = {
    .ping = [](void *, xdg_wm_base *base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// This event closes a round of configuring, and its serial is the one to acknowledge.
const xdg_surface_listener Listeners::xdgSurface = {
    .configure
    = [](void *data, xdg_surface *, uint32_t serial) { owner<Popup>(data).configure(serial); },
};

// The position and size chosen for the popup are dropped here; the xdg_surface configure that
// follows reaches the Popup. A dismissal goes straight to the surface's events, as it does for a
// layer surface.
const xdg_popup_listener Listeners::popup = {
    .configure = [](void *, xdg_popup *, int32_t, int32_t, int32_t, int32_t) {},
    .popup_done = [](void *data, xdg_popup *) { owner<Popup>(data).events().closed(); },
    .repositioned = [](void *, xdg_popup *, uint32_t) {},
};

// The capabilities are a bit mask of all the seat has now, sent anew on a change, so a bit that is
// missing means a device that is gone.
const wl_seat_listener Listeners::seat = {
    .capabilities = [](void *data, wl_seat *,
                       uint32_t capabilities) { owner<Seat>(data).capabilities(capabilities); },
    .name = [](void *, wl_seat *, const char *) {},
};

// Positions are relative to the surface entered last, which motion and button events do not name.
// A button event has no position either, so the one from the latest enter or motion counts.
const wl_pointer_listener Listeners::pointer = {
    .enter = [](void *data, wl_pointer *, uint32_t serial, wl_surface *surface, wl_fixed_t x,
                wl_fixed_t y) { owner<Seat>(data).pointerEnter(serial, surface, point(x, y)); },
    .leave = [](void *data, wl_pointer *, uint32_t,
                wl_surface *surface) { owner<Seat>(data).pointerLeave(surface); },
    .motion = [](void *data, wl_pointer *, uint32_t time, wl_fixed_t x,
                 wl_fixed_t y) { owner<Seat>(data).pointerMotion(time, point(x, y)); },
    .button = [](void *data, wl_pointer *, uint32_t serial, uint32_t time, uint32_t button,
                 uint32_t state) { owner<Seat>(data).pointerButton(serial, time, button, state); },
    .axis = [](void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void *, wl_pointer *) {},
    .axis_source = [](void *, wl_pointer *, uint32_t) {},
    .axis_stop = [](void *, wl_pointer *, uint32_t, uint32_t) {},
    .axis_discrete = [](void *, wl_pointer *, uint32_t, int32_t) {},
    .axis_value120 = [](void *, wl_pointer *, uint32_t, int32_t) {},
};

// Of the two pairs of deltas the first, with pointer acceleration applied, is used; the
// unaccelerated pair is dropped.
const zwp_relative_pointer_v1_listener Listeners::relativePointer = {
    .relative_motion
    = [](void *data, zwp_relative_pointer_v1 *, uint32_t, uint32_t, wl_fixed_t dx, wl_fixed_t dy,
         wl_fixed_t, wl_fixed_t) { owner<Seat>(data).movedBy(point(dx, dy)); },
};

// Each keymap event hands over an open descriptor, which would leak if it were not closed. Of the
// modifiers only those held down are passed on, so a locked one such as Caps Lock does not count.
// Keys already down on entering are ignored.
const wl_keyboard_listener Listeners::keyboard = {
    // The menu knows its few keys by their evdev codes; the keymap is not needed.
    .keymap = [](void *, wl_keyboard *, uint32_t, int32_t fd, uint32_t) { ::close(fd); },
    .enter = [](void *data, wl_keyboard *, uint32_t, wl_surface *surface,
                wl_array *) { owner<Seat>(data).keyboardEnter(surface); },
    .leave
    = [](void *data, wl_keyboard *, uint32_t, wl_surface *) { owner<Seat>(data).keyboardLeave(); },
    .key = [](void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t key,
              uint32_t state) { owner<Seat>(data).key(key, state); },
    .modifiers = [](void *data, wl_keyboard *, uint32_t, uint32_t depressed, uint32_t, uint32_t,
                    uint32_t) { owner<Seat>(data).modifiers(depressed); },
    .repeat_info = [](void *, wl_keyboard *, int32_t, int32_t) {},
};

// The data_offer event comes before the enter or selection that names the same offer; DataDevice
// relies on this order to match the offer with its wrapper.
const wl_data_device_listener Listeners::dataDevice = {
    .data_offer = [](void *data, wl_data_device *,
                     wl_data_offer *offer) { owner<DataDevice>(data).offered(offer); },
    .enter =
        [](void *data, wl_data_device *, uint32_t serial, wl_surface *surface, wl_fixed_t x,
           wl_fixed_t y, wl_data_offer *offer) {
            owner<DataDevice>(data).enter(serial, surface, point(x, y), offer);
        },
    .leave = [](void *data, wl_data_device *) { owner<DataDevice>(data).leave(); },
    .motion = [](void *data, wl_data_device *, uint32_t, wl_fixed_t x,
                 wl_fixed_t y) { owner<DataDevice>(data).motion(point(x, y)); },
    .drop = [](void *data, wl_data_device *) { owner<DataDevice>(data).drop(); },
    // The clipboard is not the rug's business.
    .selection = [](void *data, wl_data_device *,
                    wl_data_offer *offer) { owner<DataDevice>(data).selected(offer); },
};

// The kinds come one event each, right after the offer is announced, so the listener has to be
// added while that announcement is being handled.
const wl_data_offer_listener Listeners::dataOffer = {
    .offer =
        [](void *data, wl_data_offer *, const char *mimeType) {
            owner<DataOffer>(data).mimeTypes.append(QString::fromUtf8(mimeType));
        },
    .source_actions =
        [](void *data, wl_data_offer *, uint32_t actions) {
            owner<DataOffer>(data).actions = actions;
            // Tells a source that allows no action, whose mask is 0, from one that has not spoken
            // yet.
            owner<DataOffer>(data).actionsSaid = true;
        },
    .action = [](void *, wl_data_offer *, uint32_t) {},
};

} // namespace wayland
