#pragma once

#include "entry_at.h"
#include "file_services.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <vector>

// Copying an item to another file system so that the copy can stand in for the original.
namespace files {

// How each source entry looked just before it was copied, in copy order (a folder before its
// entries), so that a source that changes during the copy is noticed and only what was copied is
// ever removed.
struct SourceEntry
{
    static constexpr std::size_t noFolder = static_cast<std::size_t>(-1);
    std::size_t folder = noFolder; // the index of the folder holding it; none for the item
    std::string name;
    struct stat seen;
};
using SourceRecord = std::vector<SourceEntry>;

// Unchanged as far as its contents go (inode, type, size, modification time; the change time too
// for a file with one name, whose change time nothing else moves).
bool sameContents(const struct stat &seen, const struct stat &now);
// Unchanged in contents and in metadata (the change time).
bool sameAsSeen(const struct stat &seen, const struct stat &now);

// Copies the item at from to the new entry to, which must not exist: contents (holes stay holes),
// entry types (links as links, FIFOs, devices), hard links within the item, permissions, ACLs,
// times, owner where permitted and user extended attributes where the destination has them. Fails
// on a file that is open for writing, or opened so during its copy, and when cancelled. The copy
// is on disk before this returns. On failure everything created is removed (copyNotRemoved when
// that failed too).
MoveResult copyTree(const EntryAt &from, const EntryAt &to, SourceRecord &record,
                    const MoveOptions &options = {});

// Removes an item we created, making its folders writable on the way down; true when nothing of
// it is left.
bool removeCopy(const EntryAt &copy);

// Moves from to to on another file system: copies as a partial copy beside to, puts the copy in
// place without replacing anything and only then removes the source, each file under a read lease,
// and syncs the source's folder. The source is left as it was if anything fails, if it changed
// during the copy or if the first of it cannot be removed; when only part of it can be, both stay.
MoveResult moveAcrossFileSystems(const EntryAt &from, const EntryAt &to,
                                 const MoveOptions &options = {});

} // namespace files
