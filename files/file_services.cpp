#include "file_services.h"

#include "file_log.h"
#include "move_guards.h"
#include "no_replace_rename.h"
#include "tree_copy.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace files {

namespace fs = std::filesystem;

namespace {

bool refuse(const char *why, const fs::path &from, const fs::path &to, int error = 0)
{
    qCDebug(lcFiles) << "not moved:" << why << logged(from) << "->" << logged(to)
                     << (error ? std::strerror(error) : "");
    return false;
}

// Absolute, and "folder/" names the folder itself.
fs::path itemPath(const fs::path &path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return absolute.has_filename() ? absolute : absolute.parent_path();
}

} // namespace

bool entryExists(const fs::path &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::vector<fs::path>> listFolder(const fs::path &folder, bool skipHidden)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if ((skipHidden && name.starts_with('.')) || isPartialCopy(name))
            continue;
        entries.push_back(it->path());
    }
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
    if (fs::is_directory(folder, error))
        return true;
    qCDebug(lcFiles) << "cannot create" << logged(folder) << error.message().c_str();
    return false;
}

bool sameFileSystem(const fs::path &item, const fs::path &folder)
{
    struct statx a, b;
    if (::statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &a) != 0
        || ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &b) != 0)
        return false;
    if ((a.stx_mask & b.stx_mask & STATX_MNT_ID) != 0)
        return a.stx_mnt_id == b.stx_mnt_id;
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

bool moveItem(const fs::path &fromPath, const fs::path &toPath, const MoveOptions &options)
{
    const fs::path from = itemPath(fromPath);
    const fs::path to = itemPath(toPath);

    // One statx says what the item is and whether it is a mount point; a file holds no mounts, so
    // a file moved by rename costs this and the rename alone.
    struct statx stx;
    if (::statx(AT_FDCWD, from.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &stx) != 0)
        return refuse("no source", from, to, errno);
    if (isPartialCopy(from))
        return refuse("a partial copy is nobody's item", from, to);
    // A copy-then-remove of a mount point would empty the mounted volume.
    if ((stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return refuse("mount point", from, to);
    if (S_ISDIR(stx.stx_mode)) {
        const dev_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        const bool holdsMount = options.mounts
            ? options.mounts->holdsMountPoint(device, stx.stx_ino)
            : MountTable::current().holdsMountPoint(device, stx.stx_ino);
        if (holdsMount)
            return refuse("holds a mount point", from, to);
    }

    // A rename refuses a folder into itself by itself.
    const int error = renameNoReplace(from, to);
    if (error == 0)
        return true;
    if (error != EXDEV)
        return refuse("rename failed", from, to, error);
    struct stat st;
    if (const int taken = ::lstat(to.c_str(), &st) == 0 ? EEXIST : errno; taken != ENOENT)
        return refuse("destination taken or unusable", from, to, taken);
    if (S_ISDIR(stx.stx_mode) && folderIsInside(to.parent_path(), from))
        return refuse("into itself", from, to);
    return copyThenRemoveLooksPossible(from, to.parent_path())
        && moveAcrossFileSystems(from, to, options);
}

fs::path homeFolder()
{
    return QFile::encodeName(QDir::homePath()).toStdString();
}

} // namespace files
