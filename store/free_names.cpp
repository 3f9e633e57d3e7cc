#include "free_names.h"

#include "files/file_services.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace Rug {

namespace fs = std::filesystem;

namespace {

bool isContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

bool isValidUtf8(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int more = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= text.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (!isContinuationByte(next))
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

struct ClosesDirectory
{
    void operator()(DIR *directory) const { ::closedir(directory); }
};

std::size_t longestNameIn(const fs::path &folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

} // namespace

NameParts nameParts(const std::string &name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string> numberedName(const NameParts &parts, std::int64_t k,
                                        std::size_t maxBytes)
{
    std::string tail = ' ' + std::to_string(k);
    if (!parts.extension.empty())
        tail += '.' + parts.extension;
    if (tail.size() >= maxBytes)
        return std::nullopt;
    std::size_t cut = std::min(parts.stem.size(), maxBytes - tail.size());
    if (cut < parts.stem.size() && isValidUtf8(parts.stem)) {
        while (cut > 0 && isContinuationByte(static_cast<unsigned char>(parts.stem[cut])))
            --cut;
    }
    if (cut == 0)
        return std::nullopt;
    return parts.stem.substr(0, cut) + tail;
}

FreeNames::FreeNames(fs::path folder, const std::atomic<bool> *cancel)
    : where(std::move(folder))
    , longestName(longestNameIn(where))
{
    // Names only, straight from the directory: for a folder of 10,000 entries this takes a third
    // of the time of a listing as paths.
    // The names are kept end to end in one block and looked up through views of it.
    const std::unique_ptr<DIR, ClosesDirectory> directory(::opendir(where.c_str()));
    if (!directory)
        return;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // A folder of 100,000 entries takes a while to read on a slow disk; a quit does not wait.
    constexpr std::size_t entriesBetweenLooks = 1024;
    while (const dirent *entry = ::readdir(directory.get())) {
        if (cancel && spans.size() % entriesBetweenLooks == 0 && cancel->load())
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Partial copies are hidden names.
        if (!partialCopies && name.starts_with('.'))
            partialCopies = files::isPartialCopy(entry->d_name);
        spans.emplace_back(listed.size(), name.size());
        listed += name;
    }
    taken.reserve(spans.size());
    for (const auto &[offset, size] : spans)
        taken.emplace(listed.data() + offset, size);
}

std::optional<fs::path> FreeNames::destinationFor(const std::string &name)
{
    if (!taken.contains(name))
        return where / name;
    const NameParts parts = nameParts(name);
    // '/' is in no name, so it keeps stem and extension apart in the key.
    std::int64_t &k = firstUntried.try_emplace(parts.stem + '/' + parts.extension, 2).first->second;
    for (;; ++k) {
        const std::optional<std::string> numbered = numberedName(parts, k, longestName);
        if (!numbered)
            return std::nullopt;
        if (!taken.contains(*numbered))
            return where / *numbered;
    }
}

void FreeNames::markTaken(const fs::path &destination)
{
    taken.insert(given.emplace_back(destination.filename().native()));
}

} // namespace Rug
