#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

#include <memory>

namespace x11 {

// Follows whether a compositing manager runs on an X screen: whether some client owns the screen's
// _NET_WM_CM_S<n> selection, as XFixes reports each change of its owner.
class CompositorWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // None where the server has no XFixes or root is no screen's root window.
    static std::unique_ptr<CompositorWatch> create(xcb_connection_t *connection, xcb_window_t root);
    ~CompositorWatch() override;
    CompositorWatch(const CompositorWatch &) = delete;
    CompositorWatch &operator=(const CompositorWatch &) = delete;

    bool running() const { return owner != XCB_NONE; }

Q_SIGNALS:
    void runningChanged(bool running);

private:
    CompositorWatch(xcb_connection_t *connection, xcb_atom_t selection, uint8_t firstEvent);
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    xcb_connection_t *connection;
    xcb_atom_t selection;
    uint8_t firstEvent; // of XFixes
    xcb_window_t owner = XCB_NONE;
};

} // namespace x11
