#include "source_lease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>

namespace files {

namespace {

void noticeNothing(int) { }

// A handler rather than SIG_IGN: an ignored signal stays ignored across exec, in every program
// this one starts, while a handled one is reset there.
void catchLeaseBreakSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current
        {
        };
        if (::sigaction(SIGIO, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO)
            || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            return;
        struct sigaction handled
        {
        };
        handled.sa_handler = noticeNothing;
        handled.sa_flags = SA_RESTART;
        ::sigemptyset(&handled.sa_mask);
        ::sigaction(SIGIO, &handled, nullptr);
    });
}

} // namespace

Lease takeReadLease(int fd)
{
    catchLeaseBreakSignal();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return Lease::held;
    return errno == EAGAIN ? Lease::openForWriting : Lease::unavailable;
}

bool leaseHeld(int fd)
{
    return ::fcntl(fd, F_GETLEASE) == F_RDLCK;
}

} // namespace files
