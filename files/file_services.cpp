#include "file_services.h"

#include "file_log.h"
#include "move_guards.h"
#include "no_replace_rename.h"
#include "tree_copy.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
        if (skipHidden && it->path().filename().native().starts_with('.'))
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

bool moveItem(const fs::path &fromPath, const fs::path &toPath)
{
    const fs::path from = itemPath(fromPath);
    const fs::path to = itemPath(toPath);

    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return refuse("no source", from, to, errno);
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT)
        return refuse("destination taken or unusable", from, to, errno);
    // A copy-then-remove of a mount point would empty the mounted volume.
    if (isOrHoldsMountPoint(from))
        return refuse("mount point", from, to);
    if (folderIsInside(to.parent_path(), from))
        return refuse("into itself", from, to);

    const int error = renameNoReplace(from, to);
    if (error == 0)
        return true;
    if (error != EXDEV)
        return refuse("rename failed", from, to, error);
    return copyThenRemoveLooksPossible(from, to.parent_path()) && moveAcrossFileSystems(from, to);
}

fs::path homeFolder()
{
    return QFile::encodeName(QDir::homePath()).toStdString();
}

} // namespace files
