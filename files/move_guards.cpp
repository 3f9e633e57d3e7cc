#include "move_guards.h"

#include "file_log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace files {

namespace fs = std::filesystem;

bool folderIsInside(const fs::path &folder, const fs::path &item)
{
    struct stat itemStat;
    if (::lstat(item.c_str(), &itemStat) != 0 || !S_ISDIR(itemStat.st_mode))
        return false;

    int current = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return true;
    bool inside = false;
    for (;;) {
        struct stat here;
        if (::fstat(current, &here) != 0) {
            inside = true;
            break;
        }
        if (here.st_dev == itemStat.st_dev && here.st_ino == itemStat.st_ino) {
            inside = true;
            break;
        }
        const int parent = ::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat up;
        if (parent < 0 || ::fstat(parent, &up) != 0) {
            inside = true;
            if (parent >= 0)
                ::close(parent);
            break;
        }
        ::close(current);
        current = parent;
        if (up.st_dev == here.st_dev && up.st_ino == here.st_ino)
            break; // the root is its own parent
    }
    ::close(current);
    return inside;
}

namespace {

struct Preflight
{
    dev_t device = 0;
    bool privileged = ::geteuid() == 0;
    std::uintmax_t bytes = 0;

    bool refuse(const char *why, const fs::path &path)
    {
        qCDebug(lcFiles) << "refusing cross-device move:" << why << logged(path);
        return false;
    }

    // Whether the entry named in folder (already checked itself) can be unlinked from it.
    bool removable(const struct stat &folder, const struct stat &entry, const fs::path &path)
    {
        if ((folder.st_mode & S_ISVTX) && !privileged && entry.st_uid != ::geteuid()
            && folder.st_uid != ::geteuid())
            return refuse("sticky folder", path);
        return true;
    }

    bool check(const fs::path &path, const struct stat &folder)
    {
        struct statx stx;
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0)
            return refuse(std::strerror(errno), path);
        if (stx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND))
            return refuse("immutable or append-only", path);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return refuse(std::strerror(errno), path);
        if (st.st_dev != device)
            return refuse("another file system inside", path);
        if (!removable(folder, st, path))
            return false;

        if (S_ISREG(st.st_mode)) {
            if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
                return refuse("unreadable", path);
            // Only the owner (or a privileged user) may lease a file, and without a lease a
            // writer could not be noticed.
            if (!privileged && st.st_uid != ::geteuid())
                return refuse("another user's file", path);
            bytes += static_cast<std::uintmax_t>(st.st_blocks) * 512;
        }
        if (!S_ISDIR(st.st_mode))
            return true;

        if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0)
            return refuse("folder not readable and writable", path);
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            if (!check(it->path(), st))
                return false;
        }
        if (error)
            return refuse("cannot list", path);
        return true;
    }
};

} // namespace

bool copyThenRemoveLooksPossible(const fs::path &item, const fs::path &destinationFolder)
{
    Preflight preflight;
    const fs::path sourceFolder = item.parent_path();
    struct statx folderAttributes;
    struct stat folder, itself;
    if (::lstat(sourceFolder.c_str(), &folder) != 0 || ::lstat(item.c_str(), &itself) != 0)
        return preflight.refuse(std::strerror(errno), item);
    if (::faccessat(AT_FDCWD, sourceFolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return preflight.refuse("source folder not writable", sourceFolder);
    if (::statx(AT_FDCWD, sourceFolder.c_str(), 0, STATX_BASIC_STATS, &folderAttributes) == 0
        && (folderAttributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)))
        return preflight.refuse("source folder immutable or append-only", sourceFolder);

    preflight.device = itself.st_dev;
    if (!preflight.check(item, folder))
        return false;

    struct statvfs space;
    if (::statvfs(destinationFolder.c_str(), &space) != 0)
        return preflight.refuse(std::strerror(errno), destinationFolder);
    const std::uintmax_t available = static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize;
    // A file system that reports no size at all (ramfs, some FUSE ones) says nothing about room;
    // the copy itself finds out.
    if (space.f_blocks != 0 && preflight.bytes > available)
        return preflight.refuse("not enough space", destinationFolder);
    return true;
}

} // namespace files
