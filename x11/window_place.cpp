/*
 * Asks the X server where a window really lies and, where Qt believes otherwise, feeds that place
 * back into Qt. keepTruePlace() hangs an event filter on the widget and its QWindow; an expose or
 * an entering drag then runs the check, which waits for the server's answer. Only the position is
 * corrected, the size stays as Qt has it.
 */
#include "window_place.h"

#include "x11_connection.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

#include <cstdlib>
#include <memory>

namespace x11 {
namespace {

class PlaceKeeper : public QObject
{
public:
    PlaceKeeper(QWidget *window, xcb_connection_t *connection)
        : QObject(window)
        , window(window)
        , connection(connection)
    {
        // Both are needed: the expose is taken from the QWindow, the entering drag from the
        // widget.
        window->installEventFilter(this);
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!window)
            return false;
        const bool exposed = event->type() == QEvent::Expose && watched == window->windowHandle()
            && window->windowHandle()->isExposed();
        if (exposed || (event->type() == QEvent::DragEnter && watched == window))
            check();
        // The event goes on, so an entering drag is handled with the place already corrected.
        return false;
    }

private:
    void check()
    {
        QWindow *handle = window->windowHandle();
        QPlatformWindow *platform = handle ? handle->handle() : nullptr;
        if (!platform)
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
            xcb_translate_coordinates_reply(
                connection,
                xcb_translate_coordinates(connection, static_cast<xcb_window_t>(window->winId()),
                                          screen->root, 0, 0),
                nullptr),
            &std::free);
        if (!reply)
            return;
        // Both in the server's pixels.
        QRect place = platform->geometry();
        const QPoint truePlace(reply->dst_x, reply->dst_y);
        if (place.topLeft() == truePlace)
            return;
        // The qualified call skips the platform's override, which would ask the server to move the
        // window.
        place.moveTopLeft(truePlace);
        // What Qt does with a ConfigureNotify that tells the place.
        platform->QPlatformWindow::setGeometry(place);
        // Synchronous, so Qt has taken in the place before the filtered event goes on.
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(
            handle, place);
    }

    QPointer<QWidget> window;
    xcb_connection_t *connection;
};

} // namespace

void keepTruePlace(QWidget *window)
{
    xcb_connection_t *connection = window ? qtX11Connection() : nullptr;
    if (!connection)
        return;
    // Makes the native window, without which the constructor could find windowHandle() null.
    window->winId();
    new PlaceKeeper(window, connection);
}

} // namespace x11
