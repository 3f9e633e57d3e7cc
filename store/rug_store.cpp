#include "rug_store.h"

#include "locations.h"

#include "platform/file_services.h"

namespace Rug {

std::vector<std::filesystem::path> items()
{
    return platform::listFolder(rugFolder(), false).value_or(std::vector<std::filesystem::path>{});
}

std::filesystem::path uniqueDestination(const std::filesystem::path &source,
                                        const std::filesystem::path &folder)
{
    // FIXME: placeholder.
    return folder / source.filename();
}

std::int64_t sweepUnder(const std::vector<std::filesystem::path> &list)
{
    platform::createFolder(rugFolder());
    std::int64_t moved = 0;
    for (const auto &item : list)
        moved += platform::moveItem(item, uniqueDestination(item, rugFolder()));
    return moved;
}

void liftAndRestoreAll()
{
    for (const auto &item : items())
        platform::moveItem(item, uniqueDestination(item, desktopURL()));
}

} // namespace Rug
