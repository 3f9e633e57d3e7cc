/*
 * Keeps the current owner of a screen's compositing manager selection and signals when it goes
 * from none to some or back. create checks the extension and the screen, asks for notices, then
 * reads the owner once as the starting state. From there nativeEventFilter updates owner from the
 * events Qt passes through the application, so the connection has to be one whose events Qt reads.
 */
#include "compositor_watch.h"

#include "x11_connection.h"

#include <QCoreApplication>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace x11 {

namespace {

// xcb allocates replies with malloc, so they are released with free.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The number of the screen whose root window this is; -1 for none.
int screenOf(xcb_connection_t *connection, xcb_window_t root)
{
    int n = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++n) {
        if (it.data->root == root)
            return n;
    }
    return -1;
}

} // namespace

std::unique_ptr<CompositorWatch> CompositorWatch::create(xcb_connection_t *connection,
                                                         xcb_window_t root)
{
    // This reply belongs to xcb's own cache and must not be freed, unlike the others here.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const int screen = screenOf(connection, root);
    if (!xfixes || !xfixes->present || screen < 0)
        return nullptr;
    // A client must say which version it speaks before its first request.
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
    const xcb_atom_t selection = internAtom(connection, "_NET_WM_CM_S" + std::to_string(screen));
    if (selection == XCB_ATOM_NONE)
        return nullptr;
    // The constructor is private, out of reach of make_unique.
    auto watch = std::unique_ptr<CompositorWatch>(
        new CompositorWatch(connection, selection, xfixes->first_event));
    xcb_xfixes_select_selection_input(connection, root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked after the notices are: a change in between is both read here and reported.
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    // No reply counts as no owner. No signal is sent for this first state; the caller reads
    // running().
    watch->owner = owner ? owner->owner : xcb_window_t(XCB_NONE);
    return watch;
}

CompositorWatch::CompositorWatch(xcb_connection_t *connection, xcb_atom_t selection,
                                 uint8_t firstEvent)
    : connection(connection)
    , selection(selection)
    , firstEvent(firstEvent)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CompositorWatch::~CompositorWatch()
{
    // The watch may outlive the application object, which then has no filter list to leave.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client and is masked off. Extension events are
    // numbered from a base the server assigns: with a base of 87, a selection notice arrives as 87
    // plus its own offset.
    if ((event->response_type & 0x7f) != firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto *notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notice->selection != selection)
        return false;
    const bool was = running();
    // The other two subtypes tell that the owner's window was destroyed or its client closed, so
    // nobody owns the selection.
    owner = notice->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? notice->owner
                                                                              : XCB_NONE;
    // A handover from one manager straight to another changes owner but not running(), so it stays
    // silent.
    if (running() != was)
        Q_EMIT runningChanged(running());
    // Never consumes the event, so Qt and other filters still see it.
    return false;
}

} // namespace x11
