#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QObject>
#include <QRect>

#include <xcb/xcb.h>

#include <memory>

namespace x11 {

// The picture that a desktop's wallpaper setter leaves on an X screen's root window for programs
// to draw their transparency over: the pixmap that _XROOTPMAP_ID (or ESETROOT_PMAP_ID) names.
// It holds the wallpaper alone: windows between the root and ours (desktop icons) are not in it.
// Where the root names none, the desktop is taken to be of one colour: the one shown most just
// around the area.
class RootBackground : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    RootBackground(xcb_connection_t *connection, xcb_window_t root);
    ~RootBackground() override;
    RootBackground(const RootBackground &) = delete;
    RootBackground &operator=(const RootBackground &) = delete;

    // The background under area (root window pixels) as opaque premultiplied pixels, black where
    // the picture does not reach; null when neither a picture nor the screen around can be read.
    QImage under(const QRect &area);

    // Lets go of the piece of the picture kept for the areas to come.
    void release();

Q_SIGNALS:
    // The root names another picture, or none.
    void changed();

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // Reads area of the root's picture into kept; false when there is none to read.
    bool read(const QRect &area);
    QImage colourAround(const QRect &area);

    xcb_connection_t *connection;
    xcb_window_t root;
    xcb_atom_t rootPixmap;
    xcb_atom_t setRootPixmap;
    // A piece of the picture read before, and where it lies; read again once the area asked for
    // leaves it, so a rug moved across the screen costs a read now and then, not one per step.
    QImage kept;
    QRect keptArea;
    bool stale = true;
};

} // namespace x11
