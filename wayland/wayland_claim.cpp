/*
 * Finds the compositor's socket file and binds an abstract socket named after it, which only one
 * process at a time can do. The constructor does all the work and leaves the outcome in fd,
 * elsewhere and name_.
 */
#include "wayland_claim.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace wayland {

std::string WaylandClaim::socketPath()
{
    const char *display = std::getenv("WAYLAND_DISPLAY");
    const std::string name = display && *display ? display : "wayland-0";
    if (name.front() == '/')
        return name;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    return std::string(runtime) + "/" + name;
}

WaylandClaim::WaylandClaim()
{
    // An empty path fails here too, leaving name_ empty and elsewhere false.
    struct stat socket;
    if (::stat(socketPath().c_str(), &socket) < 0)
        return;
    name_ = "kvastro-u" + std::to_string(::getuid()) + "-wayland-" + std::to_string(socket.st_dev)
        + "-" + std::to_string(socket.st_ino);
    // Close-on-exec keeps a started child from holding the name after this process ends.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The abstract namespace: a leading NUL, then the name, its length given by the size.
    std::memcpy(address.sun_path + 1, name_.data(),
                std::min(name_.size(), sizeof address.sun_path - 1));
    // Every byte within the length counts in an abstract name, so trailing zeros must be left out.
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1
                                     + std::min(name_.size(), sizeof address.sun_path - 1));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) < 0) {
        // Only a name in use means another holder; other errors leave elsewhere false.
        elsewhere = errno == EADDRINUSE;
        ::close(fd);
        fd = -1;
    }
}

WaylandClaim::~WaylandClaim()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace wayland
