/*
 * Wraps filesystem calls so that their errors come back as return values instead of exceptions.
 */
#include "file_services.h"

#include <QDir>
#include <QFile>

namespace platform {

// FIXME: placeholder until the careful moves land.
bool entryExists(const std::filesystem::path &path)
{
    // The link itself is examined, so a dangling symlink exists. Only a definite "not found" gives
    // false; a path that cannot be examined counts as existing.
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::optional<std::vector<std::filesystem::path>> listFolder(const std::filesystem::path &folder,
                                                             bool skipHidden)
{
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (skipHidden && it->path().filename().native().starts_with('.'))
            continue;
        entries.push_back(it->path());
    }
    // An error partway also ends the loop, and the partial list is then dropped; an empty folder
    // gives an empty list.
    if (ec)
        return std::nullopt;
    return entries;
}

bool createFolder(const std::filesystem::path &folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories returns false for a folder that already exists, so the outcome is checked
    // instead.
    return std::filesystem::is_directory(folder, ec);
}

bool moveItem(const std::filesystem::path &, const std::filesystem::path &)
{
    return false;
}

std::filesystem::path homeFolder()
{
    return QFile::encodeName(QDir::homePath()).toStdString();
}

} // namespace platform
