#pragma once

#include <QPointF>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

struct wl_data_device;
struct wl_data_offer;
struct wl_surface;

namespace wayland {

class Connection;
class DataOffer;
class Surface;

// The seat's drag and drop: offers that reach a surface of the program go to its events, and an
// offer taken is accepted as text/uri-list with the move action alone.
class DataDevice
{
public:
    DataDevice(Connection &connection, wl_data_device *device);
    ~DataDevice();
    DataDevice(const DataDevice &) = delete;
    DataDevice &operator=(const DataDevice &) = delete;

    void forget(const Surface *surface);

private:
    void offered(wl_data_offer *offer);
    // The clipboard's offer, which is not the rug's business.
    void selected(wl_data_offer *offer);
    void enter(uint32_t serial, wl_surface *surface, QPointF at, wl_data_offer *offer);
    void leave();
    void motion(QPointF at);
    void drop();
    // Says to the source whether the offer is taken, as the surface has decided.
    void answer();
    friend struct Listeners;

    Connection &connection;
    wl_data_device *device = nullptr;
    // The offer made last, not yet entered; and the one over a surface now.
    std::unique_ptr<DataOffer> announced;
    std::unique_ptr<DataOffer> current;
    // Offers dropped whose list is being read.
    std::vector<std::unique_ptr<DataOffer>> reading;
    // The surfaces a dropped offer's list is read for; one that goes meanwhile is let out.
    std::multiset<const Surface *> droppingInto;
    Surface *target = nullptr;
    uint32_t enterSerial = 0;
    bool taken = false;
};

} // namespace wayland
