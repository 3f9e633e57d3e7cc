/*
 * Hands out what lies behind a rectangle of the root window as an opaque image. A request is
 * served from a cached piece of the wallpaper pixmap, which is read anew, with a margin, when it
 * has gone stale or the rectangle leaves it. If no pixmap can be read, the image is filled with
 * one colour sampled from the screen around the rectangle. A native event filter watches the two
 * root properties that name the pixmap, marks the cache stale when either changes and then signals
 * it.
 */
#include "root_background.h"

#include "x11_connection.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace x11 {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_pixmap_t namedPixmap(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return XCB_NONE;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, property, XCB_ATOM_PIXMAP, 0, 1),
            nullptr),
        &std::free);
    // A missing property is answered with format 0, and one of another type with no value bytes;
    // both end here as no pixmap.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_NONE;
    return *static_cast<const xcb_pixmap_t *>(xcb_get_property_value(reply.get()));
}

// The result points into the connection's own setup data: it must not be freed and lasts as long
// as the connection.
const xcb_screen_t *screenWithRoot(xcb_connection_t *connection, xcb_window_t root)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it))
        if (it.data->root == root)
            return it.data;
    return nullptr;
}

// Whether pixels of this depth on the screen are 32-bit words of 8-bit red, green and blue, in the
// byte order of this machine: the layout of a QImage's premultiplied pixels, but for their alpha.
bool readsAsWords(xcb_connection_t *connection, const xcb_screen_t *screen, uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const uint8_t order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                        : XCB_IMAGE_ORDER_MSB_FIRST;
    // A pixmap has no visual, so the masks of the root visual are used below, and they only speak
    // for pixels of the root's depth.
    if (setup->image_byte_order != order || depth != screen->root_depth)
        return false;
    // Depth alone does not settle the size of a pixel: depth 24 may be stored in 24 or 32 bits.
    bool words = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            words = it.data->bits_per_pixel == 32;
    if (!words)
        return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual)
                return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00
                    && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

// The pixels of area of a drawable whose pixels read as words, row after row; empty when the
// server does not answer with them all.
std::vector<uint32_t> readWords(xcb_connection_t *connection, xcb_drawable_t drawable,
                                const QRect &area)
{
    // GetImage fails as a whole if the rectangle reaches beyond the drawable, so callers clip area
    // to it first.
    xcb_generic_error_t *error = nullptr;
    const Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                                          int16_t(area.x()), int16_t(area.y()),
                                          uint16_t(area.width()), uint16_t(area.height()), ~0u),
                            &error),
        &std::free);
    std::free(error);
    // Rows of 32-bit pixels carry no padding, so the words are contiguous: an area of 10 by 3
    // needs 30 words, 120 bytes.
    const size_t count = size_t(area.width()) * area.height();
    if (!image || size_t(xcb_get_image_data_length(image.get())) < count * 4)
        return {};
    const auto *words = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get()));
    return std::vector<uint32_t>(words, words + count);
}

} // namespace

RootBackground::RootBackground(xcb_connection_t *connection, xcb_window_t root)
    : connection(connection)
    , root(root)
    , rootPixmap(internAtom(connection, "_XROOTPMAP_ID"))
    , setRootPixmap(internAtom(connection, "ESETROOT_PMAP_ID"))
{
    // Qt listens on the root too: its events are kept, the property changes added.
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root),
                                        nullptr),
        &std::free);
    // Setting an event mask replaces the client's earlier one, so the bits already selected have
    // to be sent along.
    const uint32_t mask
        = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

RootBackground::~RootBackground()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

QImage RootBackground::under(const QRect &area)
{
    // After a failed read keptArea is empty and contains nothing, so the next call tries the
    // picture again even though stale is cleared.
    if ((stale || !keptArea.contains(area)) && !read(area)) {
        kept = QImage();
        keptArea = QRect();
    }
    stale = false;
    if (kept.isNull())
        return colourAround(area);
    QImage part(area.size(), QImage::Format_ARGB32_Premultiplied);
    part.fill(0xff000000);
    const QRect shared = area & keptArea;
    // Both offsets count from the left edge of shared: with area at x 100 and keptArea at x 50,
    // copying starts 200 bytes into the kept row and at byte 0 of the part. If nothing is shared,
    // the loop does not run and the part stays black.
    for (int y = shared.top(); y <= shared.bottom(); ++y)
        std::memcpy(part.scanLine(y - area.top()) + 4 * (shared.left() - area.left()),
                    kept.constScanLine(y - keptArea.top()) + 4 * (shared.left() - keptArea.left()),
                    size_t(shared.width()) * 4);
    return part;
}

QImage RootBackground::colourAround(const QRect &area)
{
    const xcb_screen_t *screen = screenWithRoot(connection, root);
    if (!screen || !readsAsWords(connection, screen, screen->root_depth))
        return {};
    // What the screen shows in a ring just outside the area, drawn by whatever lies there.
    const QRect outside = area.adjusted(-1, -1, 1, 1);
    const QRect onScreen(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    std::map<uint32_t, int> counts;
    // Four strips one pixel thick; an area of 10 by 10 gives four of 12 pixels, with each corner
    // counted twice.
    for (const QRect &strip : {QRect(outside.topLeft(), QSize(outside.width(), 1)),
                               QRect(outside.bottomLeft(), QSize(outside.width(), 1)),
                               QRect(outside.topLeft(), QSize(1, outside.height())),
                               QRect(outside.topRight(), QSize(1, outside.height()))}) {
        if (const QRect read = strip & onScreen; !read.isEmpty()) {
            // The top byte of a word is no part of the colour, so it is masked off lest equal
            // colours be counted apart.
            for (const uint32_t word : readWords(connection, root, read))
                ++counts[word & 0xffffff];
        }
    }
    if (counts.empty())
        return {};
    // The map is ordered by colour, so of equally frequent colours the numerically smallest wins.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto &a, auto &b) { return a.second < b.second; });
    QImage filled(area.size(), QImage::Format_ARGB32_Premultiplied);
    filled.fill(most->first | 0xff000000);
    return filled;
}

void RootBackground::release()
{
    // The emptied keptArea alone makes the next under() read again.
    kept = QImage();
    keptArea = QRect();
}

bool RootBackground::read(const QRect &area)
{
    // _XROOTPMAP_ID takes precedence; the other property is asked only when it names nothing.
    xcb_pixmap_t pixmap = namedPixmap(connection, root, rootPixmap);
    if (pixmap == XCB_NONE)
        pixmap = namedPixmap(connection, root, setRootPixmap);
    const xcb_screen_t *screen = screenWithRoot(connection, root);
    if (pixmap == XCB_NONE || !screen)
        return false;
    // The picture may be gone already, its setter having quit: the error is taken here, not
    // left to the event queue.
    xcb_generic_error_t *error = nullptr;
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, pixmap), &error),
        &std::free);
    std::free(error);
    if (!geometry || !readsAsWords(connection, screen, geometry->depth))
        return false;
    // Half the area's size more on every side, as far as the picture reaches.
    const QRect wanted
        = area.adjusted(-area.width() / 2, -area.height() / 2, area.width() / 2, area.height() / 2)
        & QRect(0, 0, geometry->width, geometry->height);
    if (wanted.isEmpty())
        return false;
    const std::vector<uint32_t> words = readWords(connection, pixmap, wanted);
    if (words.empty())
        return false;
    kept = QImage(wanted.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < wanted.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(kept.scanLine(y));
        // With alpha forced to full, premultiplied and plain colour values are the same, so the
        // words need no conversion.
        for (int x = 0; x < wanted.width(); ++x)
            row[x] = words[size_t(y) * wanted.width() + x] | 0xff000000;
    }
    keptArea = wanted;
    return true;
}

bool RootBackground::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is dropped before comparing.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notice = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notice->window == root && notice->atom != XCB_ATOM_NONE
        && (notice->atom == rootPixmap || notice->atom == setRootPixmap)) {
        // Set before the signal, so a slot that calls under() at once already gets the new
        // picture.
        stale = true;
        Q_EMIT changed();
    }
    // The event is never consumed: Qt and other filters still get to see it.
    return false;
}

} // namespace x11
