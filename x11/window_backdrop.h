#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

namespace x11 {

class CompositorWatch;
class RootBackground;

// What stands in for a compositor where none runs: the X server then shows a translucent window's
// pixels as they are, black where they are clear. So the window is cut to the frame's visible
// pixels (a bounding shape) and each frame is laid over the root's background picture under it.
// What lies between the root and the window (desktop icons) is not in that picture, and under the
// frame's soft edges the wallpaper shows instead of it.
class WindowBackdrop : public QObject
{
    Q_OBJECT

public:
    // None where Qt does not run on X11, the server has no SHAPE or XFixes, or the widget has no
    // window yet.
    static std::unique_ptr<WindowBackdrop> create(QWidget *widget);
    ~WindowBackdrop() override;
    WindowBackdrop(const WindowBackdrop &) = delete;
    WindowBackdrop &operator=(const WindowBackdrop &) = delete;

    // Whether frames must go through lay(): no compositing manager runs.
    bool needed() const;
    // The frame, drawn for the whole widget, laid over the background in these device pixels
    // (the rest as last laid), and the window cut to the frame's visible pixels and to
    // pointerRegion, the window's logical pixels that take the pointer. Valid until the next call.
    const QImage &lay(const QImage &frame, const QRegion &pixels, const QRegion &pointerRegion);

    // Lets go of what only the frames of the same animation would use again.
    void release();

Q_SIGNALS:
    // The whole widget must be shown anew: a compositor came or went, or the background under
    // the window changed (another picture, or the window moved).
    void changed();

private:
    WindowBackdrop(QWidget *widget, xcb_connection_t *connection, xcb_window_t root);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void compositorChanged(bool running);
    void backgroundMoved();
    void applyShape();

    QPointer<QWidget> widget;
    QPointer<QWindow> handle; // the widget's window's
    xcb_connection_t *connection;
    xcb_window_t root;
    std::unique_ptr<CompositorWatch> compositor;
    std::unique_ptr<RootBackground> background;
    QImage backdrop; // the background under the frame
    bool backdropStale = true;
    bool backdropFound = false;
    QImage laid;
    QRegion visible; // the frame's pixels the window shows
    std::optional<QRegion> shape; // the window's bounding shape, in its device pixels
};

} // namespace x11
