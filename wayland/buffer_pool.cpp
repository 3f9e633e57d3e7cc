/*
 * Copies finished frames into shared memory that the compositor reads. fill() takes a buffer that
 * is not busy, or makes one while fewer than maxBuffers exist, and copies in only what that buffer
 * lacks. The buffer then stays busy until released() is called for it. A null result means the
 * frame was not taken and its changed region was not recorded, so the caller has to pass that
 * region again.
 */
#include "buffer_pool.h"

#include "listeners.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace wayland {

BufferPool::BufferPool(wl_shm *shm)
    : shm(shm)
{
}

BufferPool::~BufferPool()
{
    for (auto &slot : held)
        destroy(*slot);
}

int BufferPool::buffers() const
{
    return int(held.size());
}

void BufferPool::destroy(Buffer &buffer)
{
    if (buffer.buffer)
        wl_buffer_destroy(buffer.buffer);
    if (buffer.pixels)
        ::munmap(buffer.pixels, size_t(size.width()) * size.height() * 4);
    buffer = Buffer();
}

bool BufferPool::reset(QSize newSize)
{
    // The old buffers go while size is still theirs, because destroy() works out the length to
    // unmap from it.
    for (auto &slot : held)
        destroy(*slot);
    held.clear();
    size = newSize;
    return !size.isEmpty();
}

BufferPool::Buffer *BufferPool::freeBuffer()
{
    for (auto &slot : held)
        if (!slot->busy)
            return slot.get();
    if (int(held.size()) >= maxBuffers)
        return nullptr;
    // Each buffer in a file of its own, so that one can be let go of while another is held.
    const size_t stride = size_t(size.width()) * 4;
    const size_t bytes = stride * size.height();
    const int fd = ::memfd_create("kvastro-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, off_t(bytes)) < 0) {
        ::close(fd);
        return nullptr;
    }
    void *pixels = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // Sending the request duplicates the descriptor, so ours can be closed straight after; the
    // mapping does not need it either.
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    ::close(fd);
    auto slot = std::make_unique<Buffer>();
    slot->pixels = static_cast<uchar *>(pixels);
    slot->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), int32_t(stride),
                                             WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(slot->buffer, &Listeners::buffer, this);
    held.push_back(std::move(slot));
    return held.back().get();
}

wl_buffer *BufferPool::fill(const QImage &frame, const QRegion &changed)
{
    if (frame.size() != size && !reset(frame.size()))
        return nullptr;
    Buffer *buffer = freeBuffer();
    if (!buffer)
        return nullptr;
    const QRect whole(QPoint(0, 0), size);
    // With two buffers in turn, A gets frame 1 and B frame 2, which adds frame 2's changes to A's
    // stale region; frame 3 then copies the changes of both 2 and 3 into A. A buffer never written
    // gets the whole frame.
    const QRegion copy = buffer->written ? (buffer->stale + changed) & whole : QRegion(whole);
    const size_t stride = size_t(size.width()) * 4;
    for (const QRect &r : copy) {
        // Rows are copied at four bytes a pixel on both sides, so the frame has to be in a 32-bit
        // format.
        const size_t bytes = size_t(r.width()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(buffer->pixels + y * stride + size_t(r.left()) * 4,
                        frame.constScanLine(y) + size_t(r.left()) * 4, bytes);
    }
    buffer->stale = QRegion();
    buffer->written = true;
    buffer->busy = true;
    for (auto &other : held)
        if (other.get() != buffer)
            other->stale += changed;
    return buffer->buffer;
}

void BufferPool::released(wl_buffer *released)
{
    for (auto &slot : held)
        if (slot->buffer == released)
            slot->busy = false;
}

void BufferPool::releaseSpare()
{
    // A buffer made later in place of one dropped here starts unwritten and so gets a full copy.
    std::erase_if(held, [this](const std::unique_ptr<Buffer> &slot) {
        if (slot->busy)
            return false;
        destroy(*slot);
        return true;
    });
}

} // namespace wayland
