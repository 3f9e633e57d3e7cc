#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>

#include <sys/types.h>

namespace files {

// What /proc/self/mountinfo said when the table was read, so that a batch of moves reads it once
// rather than once per item. Mounts made after the read are not in it; a copy still stops at any
// entry of another file system on its way.
class MountTable
{
public:
    // Reads the mounts now. A set cancel flag stops the reading; such a table, not read whole,
    // counts every folder as holding a mount point.
    static MountTable current(const std::atomic<bool> *cancel = nullptr);

    // True when the item is a mount point or a folder with a mount point somewhere below it.
    bool isOrHoldsMountPoint(const std::filesystem::path &item) const;
    // The same for an item already examined: its device and inode, and whether it is a folder.
    bool holdsMountPoint(dev_t device, ino_t inode) const;

private:
    // Device and inode of every folder that has a mount point below it.
    std::set<std::pair<dev_t, ino_t>> holders;
    bool whole = true;
};

// Whether statx reports the path (not followed when a link) as the root of a mount.
bool isMountRoot(const std::filesystem::path &path);

} // namespace files
