/*
 * Reads one kind of dragged data without blocking the event loop. read() gives the source the
 * writing end of a pipe and watches the other; readMore() gathers the bytes as they come. End of
 * data, an error and the timeout all lead to end(), which closes the pipe and calls the callback
 * once.
 */
#include "data_offer.h"

#include "listeners.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace wayland {

DataOffer::DataOffer(wl_data_offer *offer)
    : offer(offer)
{
    wl_data_offer_add_listener(offer, &Listeners::dataOffer, this);
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, this, [this] { end(false); });
}

DataOffer::~DataOffer()
{
    // The notifier goes before the descriptor it watches is closed.
    notifier.reset();
    if (readEnd >= 0)
        ::close(readEnd);
    wl_data_offer_destroy(offer);
}

void DataOffer::read(const QString &mimeType,
                     std::function<void(const QByteArray &, bool)> whenDone)
{
    done = std::move(whenDone);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) {
        end(false);
        return;
    }
    wl_data_offer_receive(offer, mimeType.toUtf8().constData(), ends[1]);
    // The request holds a copy of the writing end of its own.
    ::close(ends[1]);
    readEnd = ends[0];
    notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &DataOffer::readMore);
    timeout.start(readTimeoutMs);
}

void DataOffer::readMore()
{
    char chunk[4096];
    for (;;) {
        // The pipe is drained until it would block. Zero means that the writing end is closed
        // everywhere, so the list is complete; EAGAIN and EINTR leave the notifier to call again.
        const ssize_t got = ::read(readEnd, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, got);
            continue;
        }
        if (got == 0) {
            end(true);
        } else if (errno != EAGAIN && errno != EINTR) {
            end(false);
        }
        return;
    }
}

void DataOffer::end(bool read)
{
    if (!done)
        return;
    timeout.stop();
    notifier.reset();
    if (readEnd >= 0) {
        ::close(readEnd);
        readEnd = -1;
    }
    // The source hears that the drop is over; a list not read in time ends it with nothing taken.
    if (read && wl_data_offer_get_version(offer) >= WL_DATA_OFFER_FINISH_SINCE_VERSION)
        wl_data_offer_finish(offer);
    // Moved out before the call, so that a further end() finds no callback and returns.
    auto callback = std::move(done);
    done = nullptr;
    callback(bytes, read);
}

} // namespace wayland
