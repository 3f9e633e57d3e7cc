#include "window_backdrop.h"

#include "compositor_watch.h"
#include "paint/backdrop.h"
#include "render/pixel_region.h"
#include "root_background.h"
#include "x11_connection.h"

#include <QEvent>

#include <xcb/shape.h>

#include <cstdlib>
#include <vector>

namespace x11 {

namespace {

template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The least alpha of a pixel the window keeps. Laid over the background, a fainter one differs
// from it by less than two levels.
constexpr int faintestShown = 4;
// With no background to be read at all the soft edges are laid over black: only their denser half
// is kept, so they do not darken into a black seam.
constexpr int faintestOverBlack = 128;

} // namespace

std::unique_ptr<WindowBackdrop> WindowBackdrop::create(QWidget *widget)
{
    xcb_connection_t *connection = qtX11Connection();
    if (!connection || !widget || !widget->window()->windowHandle())
        return nullptr;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present)
        return nullptr;
    const auto window = static_cast<xcb_window_t>(widget->window()->winId());
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!geometry)
        return nullptr;
    auto backdrop
        = std::unique_ptr<WindowBackdrop>(new WindowBackdrop(widget, connection, geometry->root));
    return backdrop->compositor ? std::move(backdrop) : nullptr;
}

WindowBackdrop::WindowBackdrop(QWidget *widget, xcb_connection_t *connection, xcb_window_t root)
    : widget(widget)
    , handle(widget->window()->windowHandle())
    , connection(connection)
    , root(root)
    , compositor(CompositorWatch::create(connection, root))
{
    if (!compositor)
        return;
    background = std::make_unique<RootBackground>(connection, root);
    connect(compositor.get(), &CompositorWatch::runningChanged, this,
            &WindowBackdrop::compositorChanged);
    connect(background.get(), &RootBackground::changed, this, &WindowBackdrop::backgroundMoved);
    handle->installEventFilter(this);
}

WindowBackdrop::~WindowBackdrop() = default;

bool WindowBackdrop::needed() const
{
    return !compositor->running();
}

const QImage &WindowBackdrop::lay(const QImage &frame, const QRegion &pixels,
                                  const QRegion &pointerRegion)
{
    if (!widget)
        return frame;
    const qreal ratio = frame.devicePixelRatio();
    const QPoint offset = widget->mapTo(widget->window(), QPoint()) * ratio;
    QRegion fresh = pixels;
    if (backdropStale || backdrop.size() != frame.size()) {
        const auto window = static_cast<xcb_window_t>(widget->window()->winId());
        const Reply<xcb_translate_coordinates_reply_t> place(
            xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr),
            &std::free);
        const QPoint at = place ? QPoint(place->dst_x, place->dst_y) : QPoint();
        backdrop = background->under(QRect(at + offset, frame.size()));
        backdropFound = !backdrop.isNull();
        if (!backdropFound) {
            backdrop = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
            backdrop.fill(0xff000000);
        }
        backdropStale = false;
        fresh = frame.rect();
    }
    if (laid.size() != frame.size()) {
        laid = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
        fresh = frame.rect();
    }
    paint::layOverBackdrop(frame, backdrop, fresh, laid);
    laid.setDevicePixelRatio(ratio);
    // Only where the frame changed can its visible pixels have changed.
    const int least = backdropFound ? faintestShown : faintestOverBlack;
    if (fresh == QRegion(frame.rect())) {
        visible = paint::visiblePixels(frame, least);
    } else {
        const QRect touched = fresh.boundingRect();
        visible = (visible - touched) | paint::visiblePixels(frame, least, touched);
    }
    // The part that takes the pointer stays, clear or not: were a lifted corner's clear triangle
    // cut away, the pointer on it would leave the window and the corner would sink.
    const QRegion cut = visible.translated(offset) | logicalToDevice(pointerRegion, ratio);
    if (shape != cut) {
        shape = cut;
        applyShape();
    }
    return laid;
}

void WindowBackdrop::release()
{
    laid = QImage();
    background->release();
}

bool WindowBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == handle && needed()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            backgroundMoved();
            break;
        case QEvent::Expose:
            // A reparenting window manager copies the shape to its frame only from the change
            // notices it asks for once it manages the window.
            if (handle->isExposed())
                applyShape();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowBackdrop::compositorChanged(bool running)
{
    if (running && widget) {
        // The compositor blends the window's own pixels: it is shown whole again.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                       static_cast<xcb_window_t>(widget->window()->winId()), 0, 0, XCB_NONE);
        xcb_flush(connection);
        shape.reset();
        backdrop = QImage();
        laid = QImage();
    }
    backdropStale = true;
    Q_EMIT changed();
}

void WindowBackdrop::backgroundMoved()
{
    backdropStale = true;
    if (needed())
        Q_EMIT changed();
}

void WindowBackdrop::applyShape()
{
    if (!shape || !widget)
        return;
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(std::size_t(shape->rectCount()));
    for (const QRect &r : *shape)
        rectangles.push_back(
            {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(widget->window()->winId()), 0, 0,
                         uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

} // namespace x11
