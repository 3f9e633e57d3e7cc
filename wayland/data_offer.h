#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

struct wl_data_offer;

namespace wayland {

// What a drag offers: the kinds of data and the actions its source allows. At the drop its
// text/uri-list is read through a pipe from the event loop, so a slow or silent source never holds
// the program up; after a few seconds without the end of the list it is given up.
class DataOffer : public QObject
{
    Q_OBJECT

public:
    explicit DataOffer(wl_data_offer *offer);
    ~DataOffer() override;

    wl_data_offer *handle() const { return offer; }
    bool offers(const QString &mimeType) const { return mimeTypes.contains(mimeType); }
    const QStringList &formats() const { return mimeTypes; }
    // The dnd actions (WL_DATA_DEVICE_MANAGER_DND_ACTION_*) the source allows.
    uint32_t sourceActions() const { return actions; }
    // True once the source has said which actions it allows.
    bool actionsKnown() const { return actionsSaid; }

    // Starts reading mimeType; done gets the bytes, or read false when the source failed to give
    // them in time. The offer is finished once they are read.
    void read(const QString &mimeType, std::function<void(const QByteArray &, bool read)> done);

    static constexpr int readTimeoutMs = 3000;

private:
    void readMore();
    void end(bool read);
    friend struct Listeners;

    wl_data_offer *offer = nullptr;
    QStringList mimeTypes;
    uint32_t actions = 0;
    bool actionsSaid = false;
    int readEnd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer timeout;
    QByteArray bytes;
    std::function<void(const QByteArray &, bool)> done;
};

} // namespace wayland
