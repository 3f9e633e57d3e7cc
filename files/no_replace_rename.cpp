/*
 * Moves a directory entry to a new name without overwriting what is already there. The kernel's
 * own no-replace rename is tried first, being a single atomic step; only when it answers EINVAL is
 * the name claimed by hand and the item brought in afterwards. The path overloads turn each path
 * into a folder descriptor and a name, then hand over to the descriptor versions.
 */
#include "no_replace_rename.h"

#include "entry_at.h"
#include "move_guards.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

int renameNoReplace(int fromFolder, const char *fromName, int toFolder, const char *toName)
{
    if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // EINVAL also means a folder into itself, which no rename does.
    struct stat item;
    if (::fstatat(fromFolder, fromName, &item, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Checked before claiming, since claiming would first make a placeholder folder inside the
    // very item being moved.
    if (folderIsInside(toFolder, item))
        return EINVAL;
    return renameByClaiming(fromFolder, fromName, toFolder, toName);
}

int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    const HeldEntry source(from), destination(to);
    if (!source.valid() || !destination.valid())
        return errno;
    return renameNoReplace(source.entry().folder, source.entry().name.c_str(),
                           destination.entry().folder, destination.entry().name.c_str());
}

namespace {

// Renames onto a placeholder that we just created; removes the placeholder when the rename fails.
int renameOntoPlaceholder(int fromFolder, const char *fromName, int toFolder, const char *toName,
                          bool placeholderIsFolder)
{
    if (::renameat(fromFolder, fromName, toFolder, toName) == 0)
        return 0;
    // Kept now, because the clean-up call may overwrite errno.
    const int error = errno;
    ::unlinkat(toFolder, toName, placeholderIsFolder ? AT_REMOVEDIR : 0);
    return error;
}

// EPERM is Linux's answer for a file system without hard links, but links can be forbidden for
// other reasons too; the placeholder route then decides.
bool noHardLinksHere(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

int renameByClaiming(int fromFolder, const char *fromName, int toFolder, const char *toName)
{
    struct stat st;
    if (::fstatat(fromFolder, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;

    if (S_ISDIR(st.st_mode)) {
        // Fails with EEXIST on an entry of any kind, even a dangling symbolic link, so success
        // proves the name was free.
        if (::mkdirat(toFolder, toName, 0700) != 0)
            return errno;
        return renameOntoPlaceholder(fromFolder, fromName, toFolder, toName, true);
    }

    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
    if (::linkat(fromFolder, fromName, toFolder, toName, 0) == 0) {
        // Until this succeeds the item has both names; if it fails, the new one is dropped and the
        // old one stays.
        if (::unlinkat(fromFolder, fromName, 0) == 0)
            return 0;
        const int error = errno;
        ::unlinkat(toFolder, toName, 0);
        return error;
    }
    if (!noHardLinksHere(errno))
        return errno;

    // O_EXCL makes creation fail when the name is taken. The descriptor is closed at once, as only
    // the name is needed.
    const int placeholder
        = ::openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0)
        return errno;
    ::close(placeholder);
    return renameOntoPlaceholder(fromFolder, fromName, toFolder, toName, false);
}

int renameByClaiming(const std::filesystem::path &from, const std::filesystem::path &to)
{
    const HeldEntry source(from), destination(to);
    if (!source.valid() || !destination.valid())
        return errno;
    return renameByClaiming(source.entry().folder, source.entry().name.c_str(),
                            destination.entry().folder, destination.entry().name.c_str());
}

} // namespace files
