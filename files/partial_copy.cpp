#include "partial_copy.h"

#include "file_log.h"
#include "tree_copy.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <random>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = ".kvastro-partial-";
constexpr std::size_t randomDigits = 16;

// The process id in a partial copy's name, or 0 when the name is not one.
pid_t ownerOf(const fs::path &name)
{
    const std::string text = name.filename().native();
    if (!text.starts_with(prefix))
        return 0;
    const std::string_view rest = std::string_view(text).substr(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    const std::string_view random(end, rest.data() + rest.size());
    if (error != std::errc() || pid <= 0 || end == rest.data() || random.size() != randomDigits + 1
        || random[0] != '-')
        return 0;
    const bool hex = std::all_of(random.begin() + 1, random.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    return hex ? pid : 0;
}

} // namespace

fs::path partialCopyName()
{
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "%.*s%ld-%08x%08x", static_cast<int>(prefix.size()),
                  prefix.data(), static_cast<long>(::getpid()), random(), random());
    return name;
}

bool isPartialCopy(const fs::path &name)
{
    return ownerOf(name) != 0;
}

void removeStalePartialCopies(const fs::path &folder)
{
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const pid_t owner = ownerOf(it->path());
        // EPERM: the process runs, under another user.
        if (owner != 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            stale.push_back(it->path());
    }
    for (const fs::path &copy : stale) {
        qCDebug(lcFiles) << "removing a leftover partial copy:" << logged(copy);
        removeCopy(copy);
    }
}

} // namespace files
