#include "source_lease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>

namespace files {

namespace {

void ignoreLeaseBreakSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current
        {
        };
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore
            {
            };
            ignore.sa_handler = SIG_IGN;
            ::sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

} // namespace

Lease takeReadLease(int fd)
{
    ignoreLeaseBreakSignal();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return Lease::held;
    return errno == EAGAIN ? Lease::openForWriting : Lease::unavailable;
}

bool leaseHeld(int fd)
{
    return ::fcntl(fd, F_GETLEASE) == F_RDLCK;
}

} // namespace files
