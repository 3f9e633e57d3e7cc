#include "frame_presenter.h"

#include "x11_connection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QWindow>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11 {

namespace {

Q_LOGGING_CATEGORY(lcPresenter, "kvastro.presenter", QtWarningMsg)

using ErrorReply = std::unique_ptr<xcb_generic_error_t, decltype(&std::free)>;

// Whether the window's pixels are laid out as a QImage's premultiplied ones: 32-bit words of
// 8-bit alpha (or nothing), red, green and blue from the top, in the byte order of this machine.
bool takesImagePixels(xcb_connection_t *connection, xcb_window_t window, uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const uint8_t order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                        : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != order || (depth != 32 && depth != 24))
        return false;
    bool words = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            words = it.data->bits_per_pixel == 32;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr),
        &std::free);
    if (!words || !attributes)
        return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != depth)
                continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == attributes->visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                        && v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00
                        && v.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

} // namespace

std::unique_ptr<FramePresenter> FramePresenter::create(QWidget *widget)
{
    xcb_connection_t *connection = qtX11Connection();
    if (!connection || !widget || !widget->window()->windowHandle())
        return nullptr;
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present)
        return nullptr;
    auto presenter = std::unique_ptr<FramePresenter>(new FramePresenter(widget, connection));
    return presenter->depth ? std::move(presenter) : nullptr;
}

FramePresenter::FramePresenter(QWidget *widget, xcb_connection_t *connection)
    : widget(widget)
    , connection(connection)
{
    const auto window = static_cast<xcb_window_t>(widget->window()->winId());
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!geometry || !takesImagePixels(connection, window, geometry->depth))
        return;
    depth = geometry->depth;
    gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    handle = widget->window()->windowHandle();
    handle->installEventFilter(this);
}

FramePresenter::~FramePresenter()
{
    // Once the application is gone, so is its connection: only the memory is left to let go.
    if (QCoreApplication::instance() && qtX11Connection() == connection) {
        detach();
        if (gc)
            xcb_free_gc(connection, gc);
        xcb_flush(connection);
    } else if (memory) {
        shmdt(memory);
    }
}

bool FramePresenter::present(const QImage &frame, const QRegion &pixels)
{
    // Before the window is shown, what is put is lost; Qt paints it once it is exposed.
    if (!widget || broken || frame.format() != QImage::Format_ARGB32_Premultiplied
        || !handle || !handle->isExposed())
        return false;
    const QRegion put = pixels & frame.rect();
    qsizetype bytes = 0;
    for (const QRect &r : put)
        bytes += qsizetype(r.width()) * r.height() * 4;
    // Room to spare, so a region that grows a little takes no segment anew.
    if (bytes > size
        && !attach(std::min(frame.sizeInBytes(), std::max(2 * bytes, qsizetype(64 * 1024))))) {
        broken = true;
        return false;
    }
    // The server may still be reading the pixels last put.
    awaitLastPut();
    if (broken)
        return false;
    const auto window = static_cast<xcb_window_t>(widget->window()->winId());
    const QPoint at = widget->mapTo(widget->window(), QPoint()) * frame.devicePixelRatio();
    const qsizetype stride = frame.bytesPerLine();
    const uchar *bits = frame.constBits();
    // Each rectangle's rows one after the other, put as a picture of its own.
    qsizetype offset = 0;
    for (const QRect &r : put) {
        const size_t row = size_t(r.width()) * 4;
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(memory + offset + y * row, bits + (r.top() + y) * stride + r.left() * 4,
                        row);
        puts.push_back(xcb_shm_put_image_checked(
            connection, window, gc, uint16_t(r.width()), uint16_t(r.height()), 0, 0,
            uint16_t(r.width()), uint16_t(r.height()), int16_t(at.x() + r.x()),
            int16_t(at.y() + r.y()), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment,
            uint32_t(offset)));
        offset += qsizetype(row) * r.height();
    }
    // Its answer comes after the server is done with the puts; it is looked for only before the
    // next frame, by when it has long arrived.
    lastPut = xcb_get_input_focus(connection);
    putPending = true;
    xcb_flush(connection);
    return true;
}

void FramePresenter::release()
{
    detach();
}

bool FramePresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && widget)
        widget->update();
    return QObject::eventFilter(watched, event);
}

bool FramePresenter::attach(qsizetype bytes)
{
    detach();
    const int id = shmget(IPC_PRIVATE, size_t(bytes), IPC_CREAT | 0600);
    if (id == -1)
        return false;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t attached = xcb_generate_id(connection);
    const ErrorReply error(
        xcb_request_check(connection, xcb_shm_attach_checked(connection, attached, id, 0)),
        &std::free);
    // Marked for removal now, the segment goes once both sides have let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return false;
    }
    segment = attached;
    memory = static_cast<uchar *>(address);
    size = bytes;
    return true;
}

void FramePresenter::detach()
{
    if (!memory)
        return;
    awaitLastPut();
    xcb_shm_detach(connection, segment);
    shmdt(memory);
    memory = nullptr;
    size = 0;
}

void FramePresenter::awaitLastPut()
{
    if (!putPending)
        return;
    std::free(xcb_get_input_focus_reply(connection, lastPut, nullptr));
    putPending = false;
    // Answered by now, so none of these checks waits. A put the server refused left its pixels
    // unshown: from here on Qt paints, beginning with the whole widget.
    for (const xcb_void_cookie_t put : puts) {
        if (const ErrorReply error(xcb_request_check(connection, put), &std::free); error) {
            qCDebug(lcPresenter) << "a frame put was refused, error" << error->error_code
                                 << "; frames go through Qt";
            broken = true;
        }
    }
    puts.clear();
    if (broken && widget)
        widget->update();
}

} // namespace x11
