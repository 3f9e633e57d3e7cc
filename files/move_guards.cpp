/*
 * Decides, before anything is copied, whether a move across file systems can be expected to
 * succeed. folderIsInside climbs from a folder to the root to see whether it passes the item.
 * copyThenRemoveLooksPossible checks the source's folder, then has Preflight walk the item's tree,
 * which stops at the first entry that could not be copied or removed and adds up the space files
 * take, and last compares that sum with the room at the destination. Nothing is changed on disk,
 * and the answer holds only for the moment of asking.
 */
#include "move_guards.h"

#include "file_log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace fs = std::filesystem;

// Climbs through ".." and compares device and inode at each level, so names and links play no
// part. When a level cannot be opened or examined the answer is true, because a wrong "no" would
// let a folder be copied into itself.
bool folderIsInside(int folder, const struct stat &item)
{
    if (!S_ISDIR(item.st_mode))
        return false;
    // A descriptor of its own, since the climb closes each level as it leaves it and the caller's
    // must stay open.
    int current = ::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return true;
    bool inside = false;
    for (;;) {
        struct stat here;
        if (::fstat(current, &here) != 0) {
            inside = true;
            break;
        }
        if (here.st_dev == item.st_dev && here.st_ino == item.st_ino) {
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

bool folderIsInside(const fs::path &folder, const fs::path &item)
{
    struct stat itemStat;
    if (::lstat(item.c_str(), &itemStat) != 0)
        return false;
    // A folder that cannot be opened counts as inside, as in the climb itself; an item that does
    // not exist contains nothing.
    const Descriptor held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return !held.valid() || folderIsInside(held.get(), itemStat);
}

namespace {

class Preflight
{
public:
    Preflight(const std::atomic<bool> *cancel)
        : cancel(cancel)
    {
    }

    // device must be set to the item's own before check is called, as every entry is compared with
    // it; bytes grows during the walk and is read after it.
    dev_t device = 0;
    std::uintmax_t bytes = 0;

    MoveResult refuse(Refusal reason, const char *why, const fs::path &path, int error = 0)
    {
        qCDebug(lcFiles) << "refusing cross-device move:" << why << logged(path)
                         << (error ? std::strerror(error) : "");
        return {MoveFailure {reason, path, error}};
    }

    // Whether the entry, named in a folder already checked itself, can be copied and removed;
    // a folder's entries with it.
    MoveResult check(int folder, const struct stat &folderStat, const char *name,
                     const fs::path &path)
    {
        // Asked for each entry, so that a cancel also ends the walk through a large tree.
        if (cancel && cancel->load())
            return refuse(Refusal::cancelled, "cancelled", path, ECANCELED);
        struct statx stx;
        if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0)
            return refuse(refusalFor(errno), "cannot examine", path, errno);
        if (stx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND))
            return refuse(Refusal::permissionDenied, "immutable or append-only", path, EPERM);
        if (makedev(stx.stx_dev_major, stx.stx_dev_minor) != device)
            return refuse(Refusal::notMovable, "another file system inside", path);
        // In a sticky folder only the owner of the entry or of the folder, or a privileged user,
        // may remove or rename the entry. folderStat therefore describes the folder holding the
        // entry, not the entry.
        if ((folderStat.st_mode & S_ISVTX) && !privileged && stx.stx_uid != ::geteuid()
            && folderStat.st_uid != ::geteuid())
            return refuse(Refusal::permissionDenied, "sticky folder", path, EPERM);

        if (S_ISREG(stx.stx_mode)) {
            if (::faccessat(folder, name, R_OK, AT_EACCESS) != 0)
                return refuse(Refusal::permissionDenied, "unreadable", path, errno);
            // Only the owner (or a privileged user) may lease a file, and without a lease a
            // writer could not be noticed.
            if (!privileged && stx.stx_uid != ::geteuid())
                return refuse(Refusal::notLeasable, "another user's file", path);
            // Allocated blocks of 512 bytes are counted, not the length: a sparse file of 1 GiB
            // with 8 blocks adds 4096, as its holes stay holes in the copy.
            bytes += static_cast<std::uintmax_t>(stx.stx_blocks) * 512;
        }
        // Links, FIFOs and the like have no contents to read or lease, so they are done here.
        if (!S_ISDIR(stx.stx_mode))
            return {};

        // Reading is needed to list the folder, writing and searching to remove its entries later.
        if (::faccessat(folder, name, R_OK | W_OK | X_OK, AT_EACCESS) != 0)
            return refuse(Refusal::permissionDenied, "folder not readable and writable", path,
                          errno);
        const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // From here on a valid listing owns inner, and closedir closes both; inner is closed by
        // itself only when fdopendir failed.
        DIR *listing = inner >= 0 ? ::fdopendir(inner) : nullptr;
        struct stat innerStat;
        if (!listing || ::fstat(inner, &innerStat) != 0) {
            // Kept now, as closing may change errno before it is reported.
            const int error = errno;
            if (listing)
                ::closedir(listing);
            else if (inner >= 0)
                ::close(inner);
            return refuse(refusalFor(error), "cannot list", path, error);
        }
        MoveResult result;
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared again after each check, whose calls may have left it set.
        errno = 0;
        while (const dirent *entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            result = check(inner, innerStat, entry->d_name, path / entry->d_name);
            if (!result)
                break;
            errno = 0;
        }
        // A refusal from an entry goes first; errno speaks for readdir only when the loop ran to
        // its end.
        if (result && errno != 0)
            result = refuse(refusalFor(errno), "cannot list", path, errno);
        ::closedir(listing);
        return result;
    }

private:
    const std::atomic<bool> *cancel;
    const bool privileged = ::geteuid() == 0;
};

} // namespace

MoveResult copyThenRemoveLooksPossible(const EntryAt &item, int destinationFolder,
                                       const std::atomic<bool> *cancel)
{
    Preflight preflight(cancel);
    const fs::path sourceFolder = item.path.parent_path();
    struct statx folderAttributes;
    struct stat folder, itself;
    if (::fstat(item.folder, &folder) != 0
        || ::fstatat(item.folder, item.name.c_str(), &itself, AT_SYMLINK_NOFOLLOW) != 0)
        return preflight.refuse(refusalFor(errno), "cannot examine", item.path, errno);
    // Moving the item away removes its name from this folder, which takes write and search
    // permission there, whatever the item's own permissions are.
    if (::faccessat(item.folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return preflight.refuse(Refusal::permissionDenied, "source folder not writable",
                                sourceFolder, errno);
    // The empty path makes statx examine the held descriptor itself. If that fails, the attributes
    // are left unknown and do not refuse the move.
    if (::statx(item.folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &folderAttributes) == 0
        && (folderAttributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)))
        return preflight.refuse(Refusal::permissionDenied, "source folder immutable or append-only",
                                sourceFolder, EPERM);

    preflight.device = itself.st_dev;
    if (MoveResult checked = preflight.check(item.folder, folder, item.name.c_str(), item.path);
        !checked)
        return checked;

    struct statvfs space;
    if (::fstatvfs(destinationFolder, &space) != 0)
        return preflight.refuse(refusalFor(errno), "cannot examine the destination", item.path,
                                errno);
    // f_bavail is the room open to unprivileged users, counted in units of f_frsize: 1000 units of
    // 4096 bytes make 4096000 bytes.
    const std::uintmax_t available = static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize;
    // A file system that reports no size at all (ramfs, some FUSE ones) says nothing about room;
    // the copy itself finds out.
    if (space.f_blocks != 0 && preflight.bytes > available)
        return preflight.refuse(Refusal::noSpace, "not enough space", item.path, ENOSPC);
    return {};
}

} // namespace files
