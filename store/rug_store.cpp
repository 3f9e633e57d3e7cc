#include "rug_store.h"

#include "locations.h"

#include "files/file_services.h"

#include <string>

namespace Rug {

namespace fs = std::filesystem;

namespace {

// "folder/" and "folder/." name the folder itself.
fs::path standardized(const fs::path &path)
{
    const fs::path normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

} // namespace

NameParts nameParts(const std::string &name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::vector<fs::path> items()
{
    return files::listFolder(rugFolder(), false).value_or(std::vector<fs::path> {});
}

fs::path uniqueDestination(const fs::path &source, const fs::path &folder)
{
    const fs::path name = standardized(source).filename();
    fs::path candidate = folder / name;
    if (!files::entryExists(candidate))
        return candidate;

    // Ends: a folder holds finitely many entries, and a name too long to exist does not exist.
    const NameParts parts = nameParts(name.native());
    for (std::int64_t k = 2;; ++k) {
        std::string numbered = parts.stem + ' ' + std::to_string(k);
        if (!parts.extension.empty())
            numbered += '.' + parts.extension;
        candidate = folder / numbered;
        if (!files::entryExists(candidate))
            return candidate;
    }
}

std::int64_t sweepUnder(const std::vector<fs::path> &list)
{
    files::createFolder(rugFolder());
    const fs::path rug = standardized(rugFolder());
    std::int64_t moved = 0;
    for (const fs::path &item : list) {
        if (standardized(item) == rug)
            continue;
        moved += files::moveItem(item, uniqueDestination(item, rugFolder()));
    }
    return moved;
}

void liftAndRestoreAll()
{
    for (const fs::path &item : items())
        files::moveItem(item, uniqueDestination(item, desktopURL()));
}

} // namespace Rug
