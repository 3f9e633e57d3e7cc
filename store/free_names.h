#pragma once

#include <cstdint>
#include <filesystem>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Rug {

// A name split at its extension: the extension is what follows the last dot, unless that dot is
// the first character (".bashrc" has none) or the last ("name." has none and keeps its dot in
// the stem, so it numbers as "name. 2"). Names are bytes; any encoding passes through.
struct NameParts
{
    std::string stem;
    std::string extension;
};
NameParts nameParts(const std::string &name);

// "stem k.extension" within maxBytes: a stem too long for it is shortened, on a character
// boundary when the name is valid UTF-8, and the extension is kept. None when not even one
// character of the stem fits.
std::optional<std::string> numberedName(const NameParts &parts, std::int64_t k,
                                        std::size_t maxBytes);

// The free names of one folder during one batch: the taken ones come from a single listing and
// from the names the batch has given since. Another program may still take a name meanwhile; the
// no-replace rename catches that, and markTaken records it.
class FreeNames
{
public:
    explicit FreeNames(std::filesystem::path folder);
    // The taken names are views into the object's own buffers.
    FreeNames(const FreeNames &) = delete;
    FreeNames &operator=(const FreeNames &) = delete;

    // The first free name for an item called `name`: its own, then "stem 2.ext", "stem 3.ext", ...
    // None when no numbered name fits the file system's longest name.
    std::optional<std::filesystem::path> destinationFor(const std::string &name);
    void markTaken(const std::filesystem::path &destination);

    const std::filesystem::path &folder() const { return where; }
    // Whether the listing held partial copies (of this process or of one that has ended).
    bool sawPartialCopies() const { return partialCopies; }

private:
    std::filesystem::path where;
    std::size_t longestName;
    bool partialCopies = false;
    std::string listed;
    std::deque<std::string> given; // a deque never moves what it holds
    std::unordered_set<std::string_view> taken;
    // Per stem and extension, the number below which every numbered name is taken; taken names
    // only ever join during a batch, so the search resumes there instead of at 2.
    std::unordered_map<std::string, std::int64_t> firstUntried;
};

} // namespace Rug
