/*
 * Follows a drag from its announcement, over the program's surfaces, to the drop. An offer is
 * wrapped when announced, becomes current when it enters a surface, and moves to the offers being
 * read when dropped. The surface's events decide whether it is taken, and answer() passes that on
 * to the source. The dropped list may arrive later from the event loop, so an entry in
 * droppingInto marks a surface that still waits for it.
 */
#include "data_device.h"

#include "connection.h"
#include "data_offer.h"
#include "listeners.h"
#include "surface.h"
#include "surface_events.h"

#include <algorithm>

namespace wayland {

DataDevice::DataDevice(Connection &connection, wl_data_device *device)
    : connection(connection)
    , device(device)
{
    wl_data_device_add_listener(device, &Listeners::dataDevice, this);
}

DataDevice::~DataDevice()
{
    // Destroying an offer ends its reading without calling its callback, so no lambda from drop()
    // runs on this half-destroyed object.
    reading.clear();
    current.reset();
    announced.reset();
    if (wl_data_device_get_version(device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        wl_data_device_release(device);
    else
        wl_data_device_destroy(device);
}

void DataDevice::forget(const Surface *surface)
{
    if (target == surface) {
        target = nullptr;
        taken = false;
    }
    // Erasing by key removes all entries of the surface, so several drops still being read for it
    // are let out together.
    droppingInto.erase(surface);
}

void DataDevice::offered(wl_data_offer *offer)
{
    announced = std::make_unique<DataOffer>(offer);
}

void DataDevice::selected(wl_data_offer *offer)
{
    // Clipboard offers are announced through offered() like drags, so the wrapper made there is
    // dropped here, and its destructor destroys the proxy.
    if (announced && announced->handle() == offer)
        announced.reset();
    else if (offer && !(current && current->handle() == offer))
        wl_data_offer_destroy(offer);
}

void DataDevice::enter(uint32_t serial, wl_surface *surface, QPointF at, wl_data_offer *offer)
{
    current.reset();
    // A drag may come without an offer; current then stays null and the drag is not taken.
    if (announced && announced->handle() == offer)
        current = std::move(announced);
    announced.reset();
    enterSerial = serial;
    target = surface ? static_cast<Surface *>(wl_surface_get_user_data(surface)) : nullptr;
    taken = current && target && target->events().dragEntered(at, *current);
    answer();
}

void DataDevice::motion(QPointF at)
{
    if (!current || !target)
        return;
    const bool was = taken;
    taken = target->events().dragMoved(at, *current);
    // The surface hears once that the drag is over for it: leave() then finds taken false and does
    // not repeat it.
    if (was && !taken)
        target->events().dragLeft();
    if (taken != was)
        answer();
}

void DataDevice::answer()
{
    if (!current)
        return;
    const uint32_t move = WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE;
    // An offer bound at a version before set_actions existed must not be sent that request; it is
    // a protocol error.
    const bool versioned
        = wl_data_offer_get_version(current->handle()) >= WL_DATA_OFFER_SET_ACTIONS_SINCE_VERSION;
    if (taken) {
        wl_data_offer_accept(current->handle(), enterSerial, "text/uri-list");
        if (versioned)
            wl_data_offer_set_actions(current->handle(), move, move);
    } else {
        wl_data_offer_accept(current->handle(), enterSerial, nullptr);
        if (versioned)
            wl_data_offer_set_actions(current->handle(), WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE,
                                      WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE);
    }
}

void DataDevice::leave()
{
    if (taken && target)
        target->events().dragLeft();
    taken = false;
    target = nullptr;
    current.reset();
}

void DataDevice::drop()
{
    if (!current || !target || !taken) {
        leave();
        return;
    }
    Surface *into = target;
    // Cleared before reading, so that a leave event after the drop neither calls dragLeft() nor
    // destroys the offer.
    taken = false;
    target = nullptr;
    DataOffer *offer = current.get();
    reading.push_back(std::move(current));
    // Recorded before read(), which calls back at once if it cannot make its pipe.
    droppingInto.insert(into);
    // The surface may be gone by the time the list has come (a rebuild); then nothing is moved.
    offer->read(QStringLiteral("text/uri-list"),
                [this, offer, into](const QByteArray &list, bool read) {
                    const bool alive = std::any_of(reading.begin(), reading.end(),
                                                   [&](const auto &o) { return o.get() == offer; });
                    // The pointer serves only as a key until it is found here, since the surface
                    // may already be destroyed.
                    const auto it = droppingInto.find(into);
                    if (alive && it != droppingInto.end()) {
                        droppingInto.erase(it);
                        into->events().dropped(list, read);
                    }
                    // Deleted later: this runs inside the offer's own handler.
                    for (auto &o : reading)
                        if (o.get() == offer)
                            o.release()->deleteLater();
                    std::erase(reading, nullptr);
                });
}

} // namespace wayland
