#include "locations.h"

namespace {
std::filesystem::path desktop;
std::filesystem::path rug;
} // namespace

void fixLocations(const std::filesystem::path &home)
{
    desktop = home / "Desktop";
    rug = desktop / ".kvastro";
}

const std::filesystem::path &desktopURL()
{
    return desktop;
}

const std::filesystem::path &rugFolder()
{
    return rug;
}
