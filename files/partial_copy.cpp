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
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = ".kvastro-partial-";
constexpr std::size_t randomDigits = 16;
constexpr std::size_t bootDigits = 32;

bool isHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The boot id without its dashes, or zeros when it cannot be read: then no copy is ever judged
// stale, for no boot can be told from another.
std::string bootId()
{
    std::string id;
    std::ifstream("/proc/sys/kernel/random/boot_id") >> id;
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id.size() == bootDigits && isHex(id) ? id : std::string(bootDigits, '0');
}

std::string pidNamespace()
{
    struct stat st;
    return ::stat("/proc/self/ns/pid", &st) == 0 ? std::to_string(st.st_ino) : "0";
}

// The host name, with whatever a file name cannot hold replaced.
std::string hostName()
{
    struct utsname names;
    std::string host = ::uname(&names) == 0 ? names.nodename : "";
    for (char &c : host) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    return host.empty() ? "_" : host;
}

// What a name says of the copy it names.
struct Origin
{
    pid_t pid = 0;
    std::string made; // "<boot>-<pid namespace>-<host>"; empty in the older form
};

const std::string &thisOrigin()
{
    static const std::string made = bootId() + '-' + pidNamespace() + '-' + hostName();
    return made;
}

std::optional<Origin> originOf(const fs::path &name)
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
    const std::string_view made = after.substr(randomDigits + 1);
    if (made.empty())
        return Origin {pid, {}};
    // "-<boot>-<namespace digits>-<host>"
    if (made.size() < bootDigits + 4 || made[0] != '-' || !isHex(made.substr(1, bootDigits))
        || made[bootDigits + 1] != '-')
        return std::nullopt;
    const std::string_view space = made.substr(bootDigits + 2);
    const std::size_t dash = space.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == space.size()
        || !std::all_of(space.begin(), space.begin() + dash,
                        [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return Origin {pid, std::string(made.substr(1))};
}

} // namespace

fs::path partialCopyName()
{
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "%.*s%ld-%08x%08x-", static_cast<int>(prefix.size()),
                  prefix.data(), static_cast<long>(::getpid()), random(), random());
    return name + thisOrigin();
}

bool isPartialCopy(const fs::path &name)
{
    return originOf(name).has_value();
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
        const std::optional<Origin> origin = originOf(entry->d_name);
        // Only this host, boot and pid namespace can tell. EPERM: the process runs, under another
        // user.
        if (origin && origin->made == thisOrigin() && origin->pid != ::getpid()
            && ::kill(origin->pid, 0) != 0 && errno == ESRCH)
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
