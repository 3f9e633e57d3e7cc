#include "partial_copy.h"

#include "entry_at.h"
#include "file_log.h"
#include "tree_copy.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = ".kvastro-partial-";
constexpr std::size_t randomDigits = 16;
// Of the machine id and the boot id: enough to tell them apart, short enough for file systems
// with short names (eCryptfs takes 143 bytes).
constexpr std::size_t idDigits = 16;
const std::string unknownId(idDigits, '0');

bool isHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isDecimal(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first hex digits of an id file (dashes dropped), or zeros when it cannot be read.
std::string idFrom(const char *file)
{
    std::string id;
    std::ifstream(file) >> id;
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id.size() >= idDigits && isHex(id) ? id.substr(0, idDigits) : unknownId;
}

// Where a partial copy was made: the machine (which a home shared over the network or a cloned
// disk can tell apart from this one), its boot and the pid namespace (a sandboxed instance).
struct Origin
{
    std::string machine, boot, pidSpace;
    bool operator==(const Origin &) const = default;
};

const Origin &here()
{
    static const Origin origin = [] {
        std::string machine = idFrom("/etc/machine-id");
        if (machine == unknownId)
            machine = idFrom("/var/lib/dbus/machine-id");
        struct stat space;
        return Origin {machine, idFrom("/proc/sys/kernel/random/boot_id"),
                       ::stat("/proc/self/ns/pid", &space) == 0 ? std::to_string(space.st_ino)
                                                                : "0"};
    }();
    return origin;
}

struct Made
{
    pid_t pid = 0;
    std::optional<Origin> origin; // none in the older form
};

// "<pid>-<random>" in the older form, "<pid>-<random>-<machine>-<boot>-<pid namespace>" now.
std::optional<Made> madeBy(const fs::path &name)
{
    const std::string text = name.filename().native();
    if (!text.starts_with(prefix))
        return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || pid <= 0 || end == rest.data())
        return std::nullopt;
    const std::string_view after(end, rest.data() + rest.size());
    if (after.size() < randomDigits + 1 || after[0] != '-' || !isHex(after.substr(1, randomDigits)))
        return std::nullopt;
    const std::string_view origin = after.substr(randomDigits + 1);
    if (origin.empty())
        return Made {pid, std::nullopt};
    const std::size_t ids = 1 + idDigits + 1 + idDigits + 1;
    if (origin.size() <= ids || origin[0] != '-' || !isHex(origin.substr(1, idDigits))
        || origin[idDigits + 1] != '-' || !isHex(origin.substr(idDigits + 2, idDigits))
        || origin[ids - 1] != '-' || !isDecimal(origin.substr(ids)))
        return std::nullopt;
    return Made {pid,
                 Origin {std::string(origin.substr(1, idDigits)),
                         std::string(origin.substr(idDigits + 2, idDigits)),
                         std::string(origin.substr(ids))}};
}

// A copy of this machine is stale when it was made in an earlier boot, whose processes have all
// ended, or in this boot and pid namespace by a process that no longer runs. Nothing can be told
// of another machine's copies, nor of those of the older form, which say nothing of their origin.
bool isStale(const Made &made)
{
    const Origin &ours = here();
    if (!made.origin || made.origin->machine != ours.machine || ours.machine == unknownId
        || ours.boot == unknownId || made.origin->boot == unknownId)
        return false;
    if (made.origin->boot != ours.boot)
        return true;
    // EPERM: the process runs, under another user.
    return made.origin->pidSpace == ours.pidSpace && made.pid != ::getpid()
        && ::kill(made.pid, 0) != 0 && errno == ESRCH;
}

} // namespace

fs::path partialCopyName()
{
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "%.*s%ld-%08x%08x", static_cast<int>(prefix.size()),
                  prefix.data(), static_cast<long>(::getpid()), random(), random());
    const Origin &origin = here();
    return std::string(name) + '-' + origin.machine + '-' + origin.boot + '-' + origin.pidSpace;
}

bool isPartialCopy(const fs::path &name)
{
    return madeBy(name).has_value();
}

void removeStalePartialCopies(const fs::path &folder, const std::atomic<bool> *cancel)
{
    const HeldEntry held(folder / ".");
    DIR *listing = held.valid()
        ? ::fdopendir(::openat(held.entry().folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        : nullptr;
    if (!listing)
        return;
    std::vector<std::string> stale;
    while (const dirent *entry = ::readdir(listing)) {
        if (const std::optional<Made> made = madeBy(entry->d_name); made && isStale(*made))
            stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string &name : stale) {
        if (cancel && cancel->load())
            return;
        const EntryAt copy {held.entry().folder, name, folder / name};
        qCDebug(lcFiles) << "removing a leftover partial copy:" << logged(copy.path);
        if (!removeCopy(copy))
            qCDebug(lcFiles) << "cannot remove all of" << logged(copy.path);
    }
}

} // namespace files
