/*
 * Opens the folder around an entry once, so that later calls can name the entry relative to that
 * descriptor, or through /proc/self/fd where only a path will do.
 */
#include "entry_at.h"

#include <cerrno>
#include <fcntl.h>

namespace files {

HeldEntry::HeldEntry(const std::filesystem::path &path)
    : at {-1, path.filename().native(), path}
{
    const std::filesystem::path parent = path.parent_path();
    folder = Descriptor(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() && errno == EACCES)
        folder = Descriptor(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Borrowed from folder, which closes it: the entry must not be used after this object is gone.
    at.folder = folder.get();
}

std::filesystem::path procPath(const EntryAt &entry)
{
    return std::filesystem::path("/proc/self/fd") / std::to_string(entry.folder) / entry.name;
}

} // namespace files
