#include "no_replace_rename.h"

#include "move_guards.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // EINVAL also means a folder into itself, which no rename does.
    if (folderIsInside(to.parent_path(), from))
        return EINVAL;
    return renameByClaiming(from, to);
}

namespace {

// Renames onto a placeholder that we just created; removes the placeholder when the rename fails.
int renameOntoPlaceholder(const std::filesystem::path &from, const std::filesystem::path &to,
                          bool placeholderIsFolder)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    const int error = errno;
    if (placeholderIsFolder)
        ::rmdir(to.c_str());
    else
        ::unlink(to.c_str());
    return error;
}

bool noHardLinksHere(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

int renameByClaiming(const std::filesystem::path &from, const std::filesystem::path &to)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return errno;

    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0)
            return errno;
        return renameOntoPlaceholder(from, to, true);
    }

    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
        if (::unlink(from.c_str()) == 0)
            return 0;
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    if (!noHardLinksHere(errno))
        return errno;

    const int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0)
        return errno;
    ::close(placeholder);
    return renameOntoPlaceholder(from, to, false);
}

} // namespace files
