#pragma once

#include "surface.h"

#include <QMargins>
#include <QString>

#include <utility>
#include <vector>

struct wl_callback;

struct zwlr_layer_surface_v1;

namespace wayland {

class Output;

// A surface on the compositor's bottom layer of one output: above the desktop and its icons,
// below every window, on every workspace, in no task bar, and never given the keyboard unless it
// asks for it (a menu open on it). It either spans the output's usable area, and its configures
// tell how large that is, or it is placed at a size and offset in that area.
class LayerSurface : public Surface
{
public:
    LayerSurface(Connection &connection, SurfaceEvents &events, Output &output);
    ~LayerSurface() override;

    Output &output() const { return output_; }
    zwlr_layer_surface_v1 *handle() const { return layer; }
    // Spans the usable area: each configure then goes to SurfaceEvents::usableArea.
    void span();
    // The usable area's size the compositor gave last; empty before it, or when placed.
    QSize usableSize() const { return usable; }
    // Puts the surface at this size, its top left at offset from the usable area's top left.
    void place(QSize size, QPoint offset);
    // The offset asked for last, and the one the events now arriving are relative to: the
    // compositor moves the surface when it handles the request, so the events it sent before
    // that still count from the place before.
    QPoint offset() const { return offset_; }
    QPoint appliedOffset() const { return applied; }
    // Asks for the keyboard while a menu of it is open (where the compositor knows the request).
    void wantKeyboard(bool want);

private:
    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void closedByCompositor();
    void placed(wl_callback *callback);
    friend struct Listeners;

    Output &output_;
    zwlr_layer_surface_v1 *layer = nullptr;
    QSize usable;
    QSize asked;
    QPoint offset_;
    QPoint applied;
    // A sync sent after each move, with the offset it brings into effect.
    std::vector<std::pair<wl_callback *, QPoint>> moves;
};

} // namespace wayland
