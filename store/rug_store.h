#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The rug store: whatever lies in rugFolder() is under the rug. No state beyond the folder;
// every failure is absorbed (a failed move leaves that item where it was).
namespace Rug {

// The rug folder's immediate entries, hidden ones included; empty when it cannot be listed.
std::vector<std::filesystem::path> items();

// The first free name for source in folder: its own name, then "stem 2.ext", "stem 3.ext", ...
std::filesystem::path uniqueDestination(const std::filesystem::path &source,
                                        const std::filesystem::path &folder);

// Moves each item into the rug folder (created if missing) under a free name; returns how many moved.
std::int64_t sweepUnder(const std::vector<std::filesystem::path> &items);

// Moves every entry of the rug folder onto the Desktop under a free name.
void liftAndRestoreAll();

} // namespace Rug
