/*
 * Answers questions about paths and folders, and moves one entry at a time. A move normalises both
 * paths, holds both parent folders open, refuses mount points and then tries a rename that
 * replaces nothing. Only when that rename reports EXDEV does it check that the target is free and
 * outside the item, run the preflight checks and hand over to the copy across file systems. A
 * refusal travels back as a MoveResult with a reason, a path and an errno; an empty result means
 * success.
 */
#include "file_services.h"

#include "entry_at.h"
#include "file_log.h"
#include "move_guards.h"
#include "no_replace_rename.h"
#include "tree_copy.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace files {

namespace fs = std::filesystem;

namespace {

MoveResult refuse(Refusal reason, const char *why, const fs::path &from, const fs::path &to,
                  int error = 0)
{
    // error stays 0 where no errno stands behind the refusal, as with a mount point, and then no
    // error text is logged. The failure names the source even when the destination was at fault.
    qCDebug(lcFiles) << "not moved:" << why << logged(from) << "->" << logged(to)
                     << (error ? std::strerror(error) : "");
    return {MoveFailure {reason, from, error}};
}

bool cancelled(const MoveOptions &options)
{
    return options.cancel && options.cancel->load();
}

} // namespace

fs::path entryPath(const fs::path &path)
{
    std::error_code error;
    std::string spelt = fs::absolute(path, error).native();
    if (error)
        spelt = path.native();
    // Endings can be stacked, so they are stripped until none is left: "/a/b/./" becomes "/a/b/."
    // and then "/a/b". The size checks keep "/" from becoming an empty path.
    for (;;) {
        if (spelt.size() > 1 && spelt.ends_with('/'))
            spelt.pop_back();
        else if (spelt.size() > 2 && spelt.ends_with("/."))
            spelt.resize(spelt.size() - 2);
        else
            break;
    }
    if (spelt.ends_with("/..")) {
        // Which folder that is only the kernel can say.
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(spelt.c_str(), nullptr),
                                                               &std::free);
        if (real)
            return fs::path(real.get());
    }
    return spelt;
}

bool entryExists(const fs::path &path)
{
    struct stat st;
    // Any failure answers false, so an entry in a folder that may not be searched counts as absent
    // too.
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::vector<fs::path>> listFolder(const fs::path &folder, bool skipHidden,
                                                const std::atomic<bool> *cancel)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (cancel && cancel->load()) {
            qCDebug(lcFiles) << "listing cancelled:" << logged(folder);
            return std::nullopt;
        }
        const std::string name = it->path().filename().native();
        if ((skipHidden && name.starts_with('.')) || isPartialCopy(name))
            continue;
        entries.push_back(it->path());
    }
    // An error part way ends the loop like the end of the folder does; the entries gathered so far
    // are dropped, so that a short list is not taken for a whole one.
    if (error) {
        qCDebug(lcFiles) << "cannot list" << logged(folder) << error.message().c_str();
        return std::nullopt;
    }
    return entries;
}

bool createFolder(const fs::path &folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    // The answer comes from looking afterwards, so a folder that was already there, or that
    // another process made meanwhile, counts as success.
    if (fs::is_directory(folder, error))
        return true;
    qCDebug(lcFiles) << "cannot create" << logged(folder) << error.message().c_str();
    return false;
}

bool sameFileSystem(const fs::path &item, const fs::path &folder)
{
    // Mounts are compared before devices because a rename between two mounts of one file system,
    // such as a bind mount, fails with EXDEV although the device is the same. The item is not
    // followed when it is a link, since the link itself would move; the folder is.
    struct statx a, b;
    if (::statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &a) != 0
        || ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &b) != 0)
        return false;
    // Both masks must have the bit: a kernel that does not report mount ids leaves only the device
    // to compare.
    if ((a.stx_mask & b.stx_mask & STATX_MNT_ID) != 0)
        return a.stx_mnt_id == b.stx_mnt_id;
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

MoveResult moveItem(const fs::path &fromPath, const fs::path &toPath, const MoveOptions &options)
{
    const fs::path from = entryPath(fromPath);
    const fs::path to = entryPath(toPath);
    if (cancelled(options))
        return refuse(Refusal::cancelled, "cancelled", from, to, ECANCELED);
    if (isPartialCopy(from))
        return refuse(Refusal::notMovable, "a partial copy is nobody's item", from, to);

    // Both folders are held from here on: the move happens in them, whatever their names become.
    const HeldEntry source(from);
    if (!source.valid())
        return refuse(refusalFor(errno), "cannot open the source's folder", from, to, errno);
    const HeldEntry destination(to);
    if (!destination.valid())
        return refuse(refusalFor(errno), "cannot open the destination's folder", from, to, errno);
    const EntryAt &item = source.entry();
    const EntryAt &target = destination.entry();

    // One statx says what the item is and whether it is a mount point; a file holds no mounts, so
    // a file moved by rename costs this and the rename alone.
    struct statx stx;
    if (::statx(item.folder, item.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &stx)
        != 0)
        return refuse(refusalFor(errno), "no source", from, to, errno);
    // A copy-then-remove of a mount point would empty the mounted volume.
    if ((stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return refuse(Refusal::notMovable, "mount point", from, to);
    if (S_ISDIR(stx.stx_mode)) {
        const dev_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        const bool holdsMount = options.mounts
            ? options.mounts->holdsMountPoint(device, stx.stx_ino)
            : MountTable::current(options.cancel).holdsMountPoint(device, stx.stx_ino);
        // Asked before holdsMount is used: a table whose reading was cancelled answers true for
        // every folder, and the cancel would be reported as a mount point.
        if (cancelled(options))
            return refuse(Refusal::cancelled, "cancelled", from, to, ECANCELED);
        if (holdsMount)
            return refuse(Refusal::notMovable, "holds a mount point", from, to);
    }

    // A rename refuses a folder into itself by itself.
    const int error
        = renameNoReplace(item.folder, item.name.c_str(), target.folder, target.name.c_str());
    if (error == 0)
        return {};
    // EXDEV is the one error that a copy can get round; any other ends the move here, with nothing
    // changed.
    if (error != EXDEV) {
        const Refusal reason
            = error == EINVAL || error == EBUSY ? Refusal::notMovable : refusalFor(error);
        return refuse(reason, "rename failed", from, to, error);
    }
    // The rename may have given up before looking at the target name, so it is looked up here,
    // before a long copy is made for nothing. ENOENT is the answer wanted.
    struct stat st;
    if (::fstatat(target.folder, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return refuse(Refusal::nameTaken, "destination taken", from, to, EEXIST);
    if (errno != ENOENT)
        return refuse(refusalFor(errno), "destination unusable", from, to, errno);
    if (::fstatat(item.folder, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return refuse(refusalFor(errno), "no source", from, to, errno);
    if (folderIsInside(target.folder, st))
        return refuse(Refusal::notMovable, "into itself", from, to);
    if (MoveResult possible = copyThenRemoveLooksPossible(item, target.folder, options.cancel);
        !possible)
        return possible;
    return moveAcrossFileSystems(item, target, options);
}

fs::path homeFolder()
{
    // encodeName turns Qt's string back into the bytes that name the folder on disk.
    return QFile::encodeName(QDir::homePath()).toStdString();
}

} // namespace files
