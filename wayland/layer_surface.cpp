#include "layer_surface.h"

#include "connection.h"
#include "listeners.h"
#include "output.h"
#include "surface_events.h"

#include <algorithm>

namespace wayland {
namespace {

constexpr uint32_t allEdges = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
    | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

} // namespace

LayerSurface::LayerSurface(Connection &connection, SurfaceEvents &events, Output &output)
    : Surface(connection, events, output.scale())
    , output_(output)
{
    layer = zwlr_layer_shell_v1_get_layer_surface(connection.globals().layerShell,
                                                  Surface::handle(), output.handle(),
                                                  ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM, "kvastro");
    zwlr_layer_surface_v1_add_listener(layer, &Listeners::layerSurface, this);
    // An exclusive zone of 0 keeps out of the zones of panels and docks.
    zwlr_layer_surface_v1_set_exclusive_zone(layer, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
}

void LayerSurface::span()
{
    // Anchored to every edge at no size, it is given the area that panels and docks leave free,
    // and given it anew whenever that changes.
    zwlr_layer_surface_v1_set_anchor(layer, allEdges);
    zwlr_layer_surface_v1_set_size(layer, 0, 0);
    commit();
}

LayerSurface::~LayerSurface()
{
    for (const auto &[callback, offset] : moves)
        wl_callback_destroy(callback);
    zwlr_layer_surface_v1_destroy(layer);
}

void LayerSurface::place(QSize size, QPoint offset)
{
    asked = size;
    offset_ = offset;
    // From the usable area's top left: the compositor then needs no rule of its own for centring.
    zwlr_layer_surface_v1_set_anchor(
        layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_size(layer, uint32_t(size.width()), uint32_t(size.height()));
    zwlr_layer_surface_v1_set_margin(layer, offset.y(), 0, 0, offset.x());
    commit();
    wl_callback *sync = wl_display_sync(connection().display());
    wl_callback_add_listener(sync, &Listeners::placed, this);
    moves.emplace_back(sync, offset);
}

void LayerSurface::placed(wl_callback *callback)
{
    const auto done = std::find_if(moves.begin(), moves.end(),
                                   [&](const auto &move) { return move.first == callback; });
    if (done != moves.end()) {
        applied = done->second;
        moves.erase(moves.begin(), done + 1);
    }
    wl_callback_destroy(callback);
}

void LayerSurface::wantKeyboard(bool want)
{
    if (zwlr_layer_surface_v1_get_version(layer)
        < ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND_SINCE_VERSION)
        return;
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer,
        want ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
             : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    commit();
}

void LayerSurface::configure(uint32_t serial, uint32_t width, uint32_t height)
{
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    const QSize given {int(width), int(height)};
    if (asked.isEmpty()) {
        if (given == usable)
            return;
        usable = given;
        events().usableArea(given);
        return;
    }
    const QSize take(given.width() > 0 ? given.width() : asked.width(),
                     given.height() > 0 ? given.height() : asked.height());
    // A configure the compositor sent before it had the size asked for still gives the usable
    // area's; drawing the rug that large would only be thrown away.
    if (take == size())
        return;
    resize(take);
    events().configured(take);
}

void LayerSurface::closedByCompositor()
{
    events().closed();
}

} // namespace wayland
