/*
 * Holds both paths as globals, empty until fixLocations runs; the getters return references, so a
 * later call changes what callers already hold.
 */
#include "locations.h"

namespace {
std::filesystem::path desktop;
std::filesystem::path rug;
} // namespace

void fixLocations(const std::filesystem::path &home, const std::filesystem::path &desktopFolder)
{
    desktop = desktopFolder.empty() ? home / "Desktop" : desktopFolder;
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
