#pragma once

#include "file_services.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <vector>

// Copying an item to another file system so that the copy can stand in for the original.
namespace files {

// How each source entry looked just before it was copied, in copy order (a folder before its
// entries), so that a source that changes during the copy is noticed.
struct SourceEntry
{
    std::filesystem::path path;
    struct stat seen;
};
using SourceRecord = std::vector<SourceEntry>;

// Copies the item at from to the new path to, which must not exist: contents (holes stay holes),
// entry types (links as links, FIFOs, devices), hard links within the item, permissions, ACLs,
// times, owner where permitted and user extended attributes where the destination has them. Fails
// on a file that is open for writing, or opened so during its copy, and when cancelled. The copy
// is on disk before this returns. On failure everything created is removed.
std::optional<SourceRecord> copyTree(const std::filesystem::path &from,
                                     const std::filesystem::path &to,
                                     const MoveOptions &options = {});

// True when every recorded entry is still there and unchanged (inode, type, size, times).
bool unchangedSince(const SourceRecord &record);

// Removes an item we created, making its folders writable on the way down.
void removeCopy(const std::filesystem::path &path);

// Moves from to to on another file system: copies as a partial copy beside to, puts the copy in
// place without replacing anything and only then removes the source, each file under a read lease,
// and syncs the source's folder. The source is left as it was if anything fails, if it changed
// during the copy or if the first of it cannot be removed; when only part of it can be, both stay.
bool moveAcrossFileSystems(const std::filesystem::path &from, const std::filesystem::path &to,
                           const MoveOptions &options = {});

} // namespace files
