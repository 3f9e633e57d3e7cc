#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_data_device_manager;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct zwp_relative_pointer_manager_v1;

namespace wayland {

class DataDevice;
class Output;
class Seat;

// The compositor's objects the rug binds, each at the highest version both sides know; null where
// the compositor offers none.
struct Globals
{
    wl_compositor *compositor = nullptr;
    wl_shm *shm = nullptr;
    wl_data_device_manager *dataDeviceManager = nullptr;
    xdg_wm_base *wmBase = nullptr;
    zwlr_layer_shell_v1 *layerShell = nullptr;
    unsigned layerShellVersion = 0;
    wp_viewporter *viewporter = nullptr;
    wp_fractional_scale_manager_v1 *fractionalScale = nullptr;
    zwp_relative_pointer_manager_v1 *relativePointer = nullptr;
    // KWin, the one compositor with the Plasma shell, counts a held pointer from where the
    // surface lies now; the wlroots ones from where it lay at the press.
    bool heldPointerFollowsSurface = false;
};

// A connection of the program's own to the compositor, beside the one Qt keeps: Qt cannot make
// layer surfaces. Its events are read and dispatched on the GUI thread, from its event loop.
class Connection : public QObject
{
    Q_OBJECT

public:
    // Connects to the compositor WAYLAND_DISPLAY names and reads its globals and outputs. Null
    // with the reason in reason when there is none to reach.
    static std::unique_ptr<Connection> open(std::string &reason);
    ~Connection() override;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Whether the compositor lets a client put surfaces on the desktop's layers.
    bool offersLayerShell() const
    {
        return globals_.layerShell && globals_.compositor && globals_.shm;
    }

    // Starts reading the compositor's events from the event loop; the application must exist.
    void watch();
    // Sends what has been asked so far.
    void flush();
    // Waits for the compositor to have answered everything asked so far.
    bool roundTrip();

    wl_display *display() const { return display_; }
    const Globals &globals() const { return globals_; }
    // The outputs the compositor has described completely, in the order it announced them.
    std::vector<Output *> outputs() const;
    Seat *seat() const { return seat_.get(); }
    DataDevice *dataDevice() const { return dataDevice_.get(); }

signals:
    // An output came, went, or changed its size or scale.
    void outputsChanged();
    // This output is about to go: what lies on it goes first.
    void outputGone(wayland::Output *output);
    // The compositor closed the connection or reported an error.
    void lost();

private:
    explicit Connection(wl_display *display);
    void globalAdded(uint32_t name, const char *interface, uint32_t version);
    void globalRemoved(uint32_t name);
    void readEvents();
    void dispatchPending();
    void checkError();
    friend struct Listeners;

    wl_display *display_ = nullptr;
    wl_registry *registry = nullptr;
    Globals globals_;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::unique_ptr<Seat> seat_;
    std::unique_ptr<DataDevice> dataDevice_;
    std::unique_ptr<QSocketNotifier> notifier;
    bool broken = false;
};

} // namespace wayland
