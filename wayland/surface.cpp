/*
 * Draws a wl_surface from images and keeps its buffer scale, viewport and damage in step with the
 * scale the compositor wants. A new size or scale passes through applyScale, which only sets
 * pending state; the next commit makes it take effect. present commits one frame and then refuses
 * others until frameDone clears frameCallback, so drawing follows the compositor's pace. showBlank
 * leaves this cycle for good: it sets blank, and applyScale does nothing from then on.
 */
#include "surface.h"

#include "connection.h"
#include "data_device.h"
#include "listeners.h"
#include "seat.h"
#include "surface_events.h"
#include "wayland_log.h"

#include "viewporter-client-protocol.h"

#include <cmath>

namespace wayland {
namespace {

// The rectangles of a QRegion do not overlap, so their areas add up exactly. The product is taken
// in 64 bits to keep it from overflowing int.
qint64 damagedPixels(const QRegion &region)
{
    qint64 pixels = 0;
    for (const QRect &r : region)
        pixels += qint64(r.width()) * r.height();
    return pixels;
}

} // namespace

Surface::Surface(Connection &connection, SurfaceEvents &events, int outputScale)
    : connection_(connection)
    , events_(events)
    , pool(connection.globals().shm)
    , integerScale(std::max(outputScale, 1))
{
    const Globals &globals = connection.globals();
    surface = wl_compositor_create_surface(globals.compositor);
    wl_surface_add_listener(surface, &Listeners::surface, this);
    // Both are needed: a fractional scale has no matching integer buffer scale, so only a viewport
    // can map the buffer to the logical size.
    if (globals.fractionalScale && globals.viewporter) {
        viewport = wp_viewporter_get_viewport(globals.viewporter, surface);
        fractional
            = wp_fractional_scale_manager_v1_get_fractional_scale(globals.fractionalScale, surface);
        wp_fractional_scale_v1_add_listener(fractional, &Listeners::fractionalScale, this);
    }
    applyScale();
}

Surface::~Surface()
{
    // The seat and the data device may still point here, so they let go before anything is
    // destroyed.
    if (Seat *seat = connection_.seat())
        seat->forget(this);
    if (DataDevice *device = connection_.dataDevice())
        device->forget(this);
    if (frameCallback)
        wl_callback_destroy(frameCallback);
    if (fractional)
        wp_fractional_scale_v1_destroy(fractional);
    if (viewport)
        wp_viewport_destroy(viewport);
    wl_surface_destroy(surface);
}

double Surface::scale() const
{
    // The fractional scale comes in 120ths: 180 means 1.5. Once one has arrived, it wins over
    // integerScale.
    return scale120 ? *scale120 / 120.0 : integerScale;
}

QSize Surface::deviceSize() const
{
    // Rounds up, so 101 logical pixels at 1.5 give 152. The small subtraction absorbs floating
    // point error: 100 * 1.1 comes out slightly above 110 and would otherwise become 111.
    const double ratio = scale();
    return {int(std::ceil(size_.width() * ratio - 1e-6)),
            int(std::ceil(size_.height() * ratio - 1e-6))};
}

void Surface::resize(QSize logical)
{
    size_ = logical;
    applyScale();
}

void Surface::applyScale()
{
    if (blank)
        return;
    if (scale120) {
        // The buffer counts as scale 1 and the viewport shrinks it to the logical size.
        wl_surface_set_buffer_scale(surface, 1);
        if (!size_.isEmpty())
            wp_viewport_set_destination(viewport, size_.width(), size_.height());
    } else {
        wl_surface_set_buffer_scale(surface, integerScale);
        // -1 by -1 unsets the destination, so the size follows from the buffer and its scale
        // again.
        if (viewport)
            wp_viewport_set_destination(viewport, -1, -1);
    }
}

void Surface::enteredOutput(int outputScale)
{
    if (outputScale == integerScale)
        return;
    // Remembered even while a fractional scale is in use, though nothing is redrawn then.
    integerScale = outputScale;
    if (scale120)
        return;
    applyScale();
    events_.scaleChanged();
}

void Surface::preferredScale(uint32_t scale)
{
    // An empty optional equals no value, so the first report always gets through, even 120.
    if (scale120 == scale)
        return;
    scale120 = scale;
    applyScale();
    events_.scaleChanged();
}

bool Surface::present(const QImage &frame, const QRegion &changed)
{
    if (size_.isEmpty() || frameCallback || frame.size() != deviceSize())
        return false;
    // A frame at another scale, or into a buffer of another size, differs everywhere.
    const bool whole = shownScale != scale() || shownSize != frame.size();
    const QRegion damage = whole ? QRegion(frame.rect()) : changed;
    wl_buffer *buffer = pool.fill(frame, damage);
    if (!buffer)
        return false;
    // Recorded only once a buffer was filled; after a failure the next frame is still compared
    // with the one really shown.
    shownScale = scale();
    shownSize = frame.size();
    wl_surface_attach(surface, buffer, 0, 0);
    for (const QRect &r : damage)
        wl_surface_damage_buffer(surface, r.x(), r.y(), r.width(), r.height());
    qCDebug(waylandLog, "frame of %lld pixels", static_cast<long long>(damagedPixels(damage)));
    // The callback belongs to the commit that follows, so it is requested before it.
    frameCallback = wl_surface_frame(surface);
    wl_callback_add_listener(frameCallback, &Listeners::frame, this);
    commit();
    return true;
}

void Surface::showBlank()
{
    blank = true;
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    // At scale 1: a buffer must hold a whole number of the scale's pixels.
    wl_surface_set_buffer_scale(surface, 1);
    if (viewport)
        wp_viewport_set_destination(viewport, -1, -1);
    wl_buffer *buffer = pool.fill(pixel, pixel.rect());
    if (!buffer)
        return;
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, 1, 1);
    // Also commits, so the pixel, its damage and the empty input region take effect together.
    setInputRegion(QRegion());
}

void Surface::frameDone(wl_callback *callback)
{
    wl_callback_destroy(callback);
    // Cleared before the event goes out, so that its handler can call present at once.
    if (callback == frameCallback)
        frameCallback = nullptr;
    events_.frameDone();
}

void Surface::setInputRegion(const QRegion &logical)
{
    // An empty region takes no input at all, while a null one would take it everywhere. The
    // compositor copies the region, so it can be destroyed right after the request.
    wl_region *region = wl_compositor_create_region(connection_.globals().compositor);
    for (const QRect &r : logical)
        wl_region_add(region, r.x(), r.y(), r.width(), r.height());
    wl_surface_set_input_region(surface, region);
    wl_region_destroy(region);
    commit();
}

void Surface::commit()
{
    wl_surface_commit(surface);
}

} // namespace wayland
