#include "input_shape.h"

#include "x11_connection.h"

#include "render/pixel_region.h"

#include <QEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>

#include <cstdint>
#include <vector>

namespace x11 {
namespace {

xcb_connection_t *shapeConnection()
{
    xcb_connection_t *connection = qtX11Connection();
    if (!connection)
        return nullptr;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    return shape && shape->present ? connection : nullptr;
}

void applyInputRegion(xcb_connection_t *connection, QWidget *window, const QRegion &region)
{
    // The native window counts device pixels; rounded outwards, no painted pixel is left out.
    const QRegion device = logicalToDevice(region, window->devicePixelRatioF());
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(std::size_t(device.rectCount()));
    for (const QRect &r : device)
        rectangles.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                              static_cast<std::uint16_t>(r.width()),
                              static_cast<std::uint16_t>(r.height())});
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, static_cast<xcb_window_t>(window->winId()), 0,
                         0, static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

// A reparenting window manager gives the frame it puts around a window the window's input shape,
// but it learns of that shape only from the change notices it asks for once it manages the window:
// a shape set before the window was mapped goes unseen. So the shape is set again whenever the
// window is exposed, which it first is after the window manager has taken it on.
class InputShapeKeeper : public QObject
{
    Q_OBJECT

public:
    explicit InputShapeKeeper(QWidget *window)
        : QObject(window)
        , window(window)
    {
        window->windowHandle()->installEventFilter(this);
    }

    void set(xcb_connection_t *connection, const QRegion &r)
    {
        region = r;
        applyInputRegion(connection, window, region);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && window && window->windowHandle() == watched
            && window->windowHandle()->isExposed()) {
            if (xcb_connection_t *connection = shapeConnection())
                applyInputRegion(connection, window, region);
        }
        return false;
    }

private:
    QPointer<QWidget> window;
    QRegion region;
};

} // namespace

void setInputRegion(QWidget *window, const QRegion &region)
{
    xcb_connection_t *connection = window ? shapeConnection() : nullptr;
    if (!connection)
        return;
    window->winId();
    auto *keeper = window->findChild<InputShapeKeeper *>(QString(), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new InputShapeKeeper(window);
    keeper->set(connection, region);
}

} // namespace x11

#include "input_shape.moc"
