#pragma once

#include "buffer_pool.h"

#include <QImage>
#include <QRegion>
#include <QSize>

#include <optional>

struct wl_callback;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;

namespace wayland {

class Connection;
class SurfaceEvents;

// A wl_surface the program draws itself: frames from premultiplied ARGB32 images in device
// pixels, which is WL_SHM_FORMAT_ARGB8888 byte for byte, through a few shared memory buffers;
// only what changed is damaged, and the compositor says when it wants the next frame. It draws at
// the output's integer scale, or at the fractional one the compositor prefers where it says so.
// A role (layer surface, popup) is given by the class made from it.
class Surface
{
public:
    Surface(Connection &connection, SurfaceEvents &events, int outputScale);
    virtual ~Surface();
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    wl_surface *handle() const { return surface; }
    SurfaceEvents &events() const { return events_; }
    Connection &connection() const { return connection_; }

    // The size in logical pixels the compositor has given; empty before the first configure.
    QSize size() const { return size_; }
    // Device pixels per logical pixel.
    double scale() const;
    // The size frames are drawn at.
    QSize deviceSize() const;

    // Shows frame, drawn for the whole surface at scale(), where changed (device pixels) says it
    // differs from the one shown before, and asks to hear when the compositor wants the next.
    // False when it could not be shown now (no buffer free, not configured, or a frame already
    // on its way): the caller keeps the change and offers it again at frameDone.
    bool present(const QImage &frame, const QRegion &changed);
    // Shows one transparent pixel that takes no input: enough for the compositor to keep the
    // surface and configure it, nothing to draw.
    void showBlank();
    // True while a frame shown has not been drawn by the compositor yet.
    bool framePending() const { return frameCallback != nullptr; }
    // The part of the surface that takes the pointer, in logical pixels.
    void setInputRegion(const QRegion &region);
    // Lets go of the buffers the compositor does not hold (at rest).
    void releaseSpare() { pool.releaseSpare(); }
    int buffers() const { return pool.buffers(); }

protected:
    // The compositor's configure: the size to take, in logical pixels.
    void resize(QSize logical);
    void commit();

private:
    void frameDone(wl_callback *callback);
    void preferredScale(uint32_t scale120);
    void enteredOutput(int outputScale);
    void applyScale();
    friend struct Listeners;

    Connection &connection_;
    SurfaceEvents &events_;
    wl_surface *surface = nullptr;
    wp_viewport *viewport = nullptr;
    wp_fractional_scale_v1 *fractional = nullptr;
    wl_callback *frameCallback = nullptr;
    BufferPool pool;
    QSize size_;
    int integerScale = 1;
    std::optional<uint32_t> scale120;
    // The scale the last frame was drawn at; a frame at another one is damaged whole.
    bool blank = false;
    double shownScale = 0;
    QSize shownSize;
};

} // namespace wayland
