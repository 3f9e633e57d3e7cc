#pragma once

#include "entry_at.h"
#include "file_services.h"
#include "tree_copy.h"

#include <cstddef>
#include <optional>

// Removing the source of a move across file systems once its copy is in place: only what was
// copied, and only as it was copied.
namespace files {

// The first recorded entry that is gone or no longer as it was when copied (inode, type, size,
// times), looked for in the folders of the item by descriptor; nothing when all are unchanged.
std::optional<MoveFailure> changedSince(const EntryAt &item, const SourceRecord &record);

struct SourceRemoval
{
    std::size_t removed = 0; // entries
    std::optional<MoveFailure> failure; // why the rest stays
};

// Removes the recorded entries of the item, children before their folders, and stops at the
// first that cannot go. Each goes only if it is still the entry copied: it is renamed to a hidden
// name in its own folder, where no other program looks for it, checked there (a file under a
// read lease that nobody has broken, since nobody may have written to it) and only then removed;
// an entry that fails the check gets its name back. A folder is emptied only through a descriptor
// checked to be the folder copied, so a folder put in its place is never touched.
SourceRemoval removeSource(const EntryAt &item, const SourceRecord &record,
                           const MoveOptions &options);

} // namespace files
