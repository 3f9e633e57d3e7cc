#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The rug store: whatever lies in rugFolder() is under the rug. No state beyond the folder;
// every failure is absorbed (a failed move leaves that item where it was).
namespace Rug {

// The rug folder's immediate entries, hidden ones included; empty when it cannot be listed.
std::vector<std::filesystem::path> items();

// The first free name for source in folder: its own name, then "stem 2.ext", "stem 3.ext", ...
// Nothing exists where lstat finds no entry, so a dangling link takes its name.
std::filesystem::path uniqueDestination(const std::filesystem::path &source,
                                        const std::filesystem::path &folder);

// Moves each item into the rug folder (created if missing) under a free name; returns how many
// moved. The rug folder itself is skipped.
std::int64_t sweepUnder(const std::vector<std::filesystem::path> &items);

// Moves every entry of the rug folder onto the Desktop under a free name.
void liftAndRestoreAll();

// A name split at its extension: the extension is what follows the last dot, unless that dot is
// the first character (".bashrc" has none) or the last ("name." has none and keeps its dot in
// the stem, so it numbers as "name. 2"). Names are bytes; any encoding passes through.
struct NameParts
{
    std::string stem;
    std::string extension;
};
NameParts nameParts(const std::string &name);

} // namespace Rug
