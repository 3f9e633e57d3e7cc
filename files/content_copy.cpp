#include "content_copy.h"

#include "source_lease.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace {

// Long enough for the kernel's own copy to run at full speed, short enough that a cancel or a
// writer is noticed within a fraction of a second, also over a network.
constexpr off_t kernelChunk = 16 << 20;
constexpr off_t bufferSize = 1 << 17;

// How the kernel declines a way of copying rather than fails it: not across these file systems,
// not on this one, not on this kernel, or filtered out of a sandbox.
bool declined(int error)
{
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS
        || error == EPERM;
}

bool writeAll(int fd, const char *data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

class ContentCopy
{
public:
    ContentCopy(int in, int out, off_t size, const ContentCopyControl &control)
        : in(in)
        , out(out)
        , size(size)
        , control(control)
        , method(control.quickest)
    {
    }

    std::optional<CopyMethod> run()
    {
        if (method == CopyMethod::clone) {
            if (stopped())
                return std::nullopt;
            if (::ioctl(out, FICLONE, in) == 0)
                return cloned() ? std::optional(method) : std::nullopt;
            // Whatever a clone that failed half way left is taken back, so that holes stay holes.
            if (struct stat copy;
                ::fstat(out, &copy) != 0 || (copy.st_size != 0 && ::ftruncate(out, 0) != 0))
                return std::nullopt;
            method = CopyMethod::kernelCopy;
        }
        off_t written = 0;
        for (off_t at = 0; at < size;) {
            off_t data = ::lseek(in, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO) {
                report(size - at);
                break; // only a hole is left
            }
            off_t end = size;
            if (data < 0)
                data = at; // holes unknown here: the rest is data
            else if (const off_t hole = ::lseek(in, data, SEEK_HOLE); hole > data)
                end = std::min(size, hole);
            data = std::min(data, size);
            report(data - at);
            for (off_t chunk = data; chunk < end;) {
                if (stopped())
                    return std::nullopt;
                const ssize_t got = copyChunk(chunk, end - chunk);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return std::nullopt;
                if (got == 0)
                    break; // ended early: the check for changes after the copy catches it
                chunk += got;
                written = chunk;
                report(got);
            }
            at = end;
        }
        if (written != size && ::ftruncate(out, size) != 0)
            return std::nullopt;
        return method;
    }

private:
    const int in, out;
    const off_t size;
    const ContentCopyControl &control;
    CopyMethod method;
    std::vector<char> buffer;

    bool stopped() const
    {
        if (control.cancelled && control.cancelled())
            return errno = ECANCELED, true;
        if (!leaseHeld(in))
            return errno = ETXTBSY, true;
        return false;
    }

    void report(off_t bytes) const
    {
        if (control.copied && bytes > 0)
            control.copied(static_cast<std::uint64_t>(bytes));
    }

    // The clone is as long as the source is now; the copy is as long as it was seen.
    bool cloned() const
    {
        struct stat copy;
        if (::fstat(out, &copy) != 0 || (copy.st_size != size && ::ftruncate(out, size) != 0))
            return false;
        report(size);
        return true;
    }

    // Bytes copied from at on, at most length; 0 at the source's end.
    ssize_t copyChunk(off_t at, off_t length)
    {
        if (method == CopyMethod::kernelCopy) {
            loff_t from = at, to = at;
            const ssize_t got = ::copy_file_range(
                in, &from, out, &to, static_cast<std::size_t>(std::min(length, kernelChunk)), 0);
            // A file system that cannot copy a file this way may also claim it has ended: the
            // buffer finds out.
            if (got > 0 || (got < 0 && !declined(errno)))
                return got;
            method = CopyMethod::buffer;
        }
        if (buffer.empty())
            buffer.resize(static_cast<std::size_t>(std::min(size, bufferSize)));
        const ssize_t got
            = ::pread(in, buffer.data(),
                      static_cast<std::size_t>(std::min<off_t>(length, buffer.size())), at);
        if (got > 0 && !writeAll(out, buffer.data(), static_cast<std::size_t>(got), at))
            return -1;
        return got;
    }
};

} // namespace

std::optional<CopyMethod> copyContents(int in, int out, off_t size,
                                       const ContentCopyControl &control)
{
    return ContentCopy(in, out, size, control).run();
}

} // namespace files
