/*
 * Holds the link to the Wayland compositor and feeds its events into the Qt event loop. open()
 * connects and makes two round trips, during which globalAdded() binds the announced globals it
 * knows. After watch(), the socket notifier drives readEvents() and the event dispatcher drives
 * dispatchPending(), which runs the listeners and sends queued requests. The first failure goes
 * through checkError(), which sets broken for good; reading, dispatching, flushing and round trips
 * then return at once.
 */
#include "connection.h"

#include "data_device.h"
#include "listeners.h"
#include "output.h"
#include "seat.h"
#include "wayland_log.h"

#include "viewporter-client-protocol.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(waylandLog, "kvastro.wayland", QtWarningMsg)

namespace wayland {
namespace {

// Binding a higher version than the compositor offers is a protocol error, and a higher one than
// known could bring events the listeners have no handler for. With known at 4, an offer of 6 binds
// 4 and an offer of 3 binds 3.
template<typename T>
T *bind(wl_registry *registry, uint32_t name, const wl_interface *interface, uint32_t offered,
        uint32_t known)
{
    return static_cast<T *>(wl_registry_bind(registry, name, interface, std::min(offered, known)));
}

void logLibraryMessage(const char *format, va_list arguments)
{
    // Longer messages are cut to 511 characters; vsnprintf still ends them with a null.
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    qCDebug(waylandLog) << "libwayland:" << QByteArray(line).trimmed().constData();
}

} // namespace

std::unique_ptr<Connection> Connection::open(std::string &reason)
{
    // libwayland writes its complaints to standard error; the program says what it makes of them.
    wl_log_set_handler_client(logLibraryMessage);
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        reason = std::string("cannot reach the Wayland compositor: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Connection> connection(new Connection(display));
    // The first round trip brings the globals, the second what the outputs and seat say.
    if (!connection->roundTrip() || !connection->roundTrip()) {
        reason = "the Wayland compositor closed the connection";
        // Leaving here runs the destructor, which releases whatever was bound so far and
        // disconnects.
        return nullptr;
    }
    return connection;
}

Connection::Connection(wl_display *display)
    : display_(display)
{
    registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &Listeners::registry, this);
}

Connection::~Connection()
{
    // The notifier goes before the socket it watches is closed, and the data device before the
    // seat whose handle it was made with. Objects made from globals go before the globals
    // themselves, and the display goes last.
    notifier.reset();
    dataDevice_.reset();
    seat_.reset();
    outputs_.clear();
    if (globals_.relativePointer)
        zwp_relative_pointer_manager_v1_destroy(globals_.relativePointer);
    if (globals_.fractionalScale)
        wp_fractional_scale_manager_v1_destroy(globals_.fractionalScale);
    if (globals_.viewporter)
        wp_viewporter_destroy(globals_.viewporter);
    if (globals_.layerShell) {
        // The layer shell has a destroy request only from version 3 on; below that just the
        // client's proxy can be dropped.
        if (globals_.layerShellVersion >= 3)
            zwlr_layer_shell_v1_destroy(globals_.layerShell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(globals_.layerShell));
    }
    if (globals_.wmBase)
        xdg_wm_base_destroy(globals_.wmBase);
    if (globals_.dataDeviceManager)
        wl_data_device_manager_destroy(globals_.dataDeviceManager);
    if (globals_.shm)
        wl_shm_destroy(globals_.shm);
    if (globals_.compositor)
        wl_compositor_destroy(globals_.compositor);
    wl_registry_destroy(registry);
    // Disconnecting does not send what is still queued, so the destroy requests are flushed first.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void Connection::globalAdded(uint32_t name, const char *interface, uint32_t version)
{
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name) {
        globals_.compositor
            = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (kind == wl_shm_interface.name) {
        globals_.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (kind == wl_data_device_manager_interface.name) {
        globals_.dataDeviceManager = bind<wl_data_device_manager>(
            registry, name, &wl_data_device_manager_interface, version, 3);
    } else if (kind == xdg_wm_base_interface.name) {
        globals_.wmBase = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(globals_.wmBase, &Listeners::wmBase, this);
    } else if (kind == zwlr_layer_shell_v1_interface.name) {
        // This has to equal the version bound just below, since the destructor chooses its call by
        // it; the two limits of 4 must change together.
        globals_.layerShellVersion = std::min(version, 4u);
        globals_.layerShell
            = bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 4);
    } else if (kind == wp_viewporter_interface.name) {
        globals_.viewporter
            = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    } else if (kind == wp_fractional_scale_manager_v1_interface.name) {
        globals_.fractionalScale = bind<wp_fractional_scale_manager_v1>(
            registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (kind == zwp_relative_pointer_manager_v1_interface.name) {
        globals_.relativePointer = bind<zwp_relative_pointer_manager_v1>(
            registry, name, &zwp_relative_pointer_manager_v1_interface, version, 1);
    } else if (kind == "org_kde_plasma_shell") {
        // The global's presence is all that is used, so nothing is bound.
        globals_.heldPointerFollowsSurface = true;
    } else if (kind == wl_output_interface.name) {
        auto *output = bind<wl_output>(registry, name, &wl_output_interface, version, 4);
        outputs_.push_back(std::make_unique<Output>(*this, output, name));
    } else if (kind == wl_seat_interface.name && !seat_) {
        // The rug follows one seat: the first, which is the only one on nearly every desktop.
        seat_ = std::make_unique<Seat>(
            *this, bind<wl_seat>(registry, name, &wl_seat_interface, version, 5));
    }
    // Globals can arrive in any order, so this is tried after each one and succeeds once both the
    // seat and the manager have come.
    if (seat_ && globals_.dataDeviceManager && !dataDevice_)
        dataDevice_ = std::make_unique<DataDevice>(
            *this,
            wl_data_device_manager_get_data_device(globals_.dataDeviceManager, seat_->handle()));
}

void Connection::globalRemoved(uint32_t name)
{
    const auto gone = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto &output) {
        return output->globalName() == name;
    });
    if (gone == outputs_.end())
        return;
    // Sent while the Output still exists, so that receivers can let go of their pointers to it;
    // outputsChanged() follows once the list no longer holds it.
    emit outputGone(gone->get());
    outputs_.erase(gone);
    emit outputsChanged();
}

std::vector<Output *> Connection::outputs() const
{
    std::vector<Output *> described;
    for (const auto &output : outputs_)
        if (output->described())
            described.push_back(output.get());
    return described;
}

void Connection::watch()
{
    if (notifier)
        return;
    notifier
        = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &Connection::readEvents);
    // Requests made while handling any event are sent before the loop sleeps again, and events
    // that another read queued are handled then too.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &Connection::dispatchPending);
    // Events already read into the queue would not make the socket readable again, so they are
    // handled now.
    dispatchPending();
}

void Connection::readEvents()
{
    if (broken)
        return;
    // A read can only be prepared while the queue is empty, so queued events are dispatched until
    // it is. A successful prepare must be followed by a read or a cancel; wl_display_read_events()
    // below is that read.
    while (wl_display_prepare_read(display_) != 0)
        wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    if (wl_display_read_events(display_) < 0) {
        checkError();
        return;
    }
    dispatchPending();
}

void Connection::dispatchPending()
{
    if (broken)
        return;
    if (wl_display_dispatch_pending(display_) < 0) {
        checkError();
        return;
    }
    flush();
}

void Connection::flush()
{
    if (broken)
        return;
    // A full socket (EAGAIN) keeps the rest queued for the next flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN)
        checkError();
}

bool Connection::roundTrip()
{
    if (broken)
        return false;
    if (wl_display_roundtrip(display_) < 0) {
        checkError();
        return false;
    }
    return true;
}

void Connection::checkError()
{
    if (broken)
        return;
    // Set before lost() goes out, so a receiver that calls back in meets the early returns and the
    // signal is not sent a second time.
    broken = true;
    const int error = wl_display_get_error(display_);
    qCWarning(waylandLog) << "the compositor's connection broke:" << std::strerror(error);
    // A closed socket stays readable and would keep waking the event loop.
    if (notifier)
        notifier->setEnabled(false);
    emit lost();
}

} // namespace wayland
