#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <memory>
#include <vector>

struct wl_buffer;
struct wl_shm;
struct wl_shm_pool;

namespace wayland {

// A few wl_shm buffers of one size in one shared memory file, each reused once the compositor has
// let go of it. Every buffer keeps what it was last given, so a frame copies into it only what
// changed since then.
class BufferPool
{
public:
    explicit BufferPool(wl_shm *shm);
    ~BufferPool();
    BufferPool(const BufferPool &) = delete;
    BufferPool &operator=(const BufferPool &) = delete;

    // A buffer holding frame, into which the changed device pixels (and whatever changed since the
    // buffer was last given a frame) were copied; null while every buffer is still the
    // compositor's. A frame of another size starts a new pool.
    wl_buffer *fill(const QImage &frame, const QRegion &changed);
    // Lets go of the memory of every buffer the compositor does not hold.
    void releaseSpare();
    // How many buffers exist now.
    int buffers() const;

    static constexpr int maxBuffers = 3;

private:
    struct Buffer
    {
        wl_buffer *buffer = nullptr;
        uchar *pixels = nullptr;
        bool busy = false;
        // Device pixels that frames shown since this buffer's last one changed.
        QRegion stale;
        bool written = false;
    };
    bool reset(QSize size);
    Buffer *freeBuffer();
    void destroy(Buffer &buffer);
    void released(wl_buffer *buffer);
    friend struct Listeners;

    wl_shm *shm = nullptr;
    QSize size;
    std::vector<std::unique_ptr<Buffer>> held;
};

} // namespace wayland
