#pragma once

#include "entry_at.h"
#include "move_refusal.h"

#include <atomic>
#include <filesystem>
#include <sys/stat.h>

// Checks made before anything is written, so that a move is refused instead of half done.
namespace files {

// True when the folder (a descriptor) is the item itself or lies somewhere inside it. Compares
// device and inode while walking up through "..", so symbolic links, bind mounts and other file
// systems on the way cannot hide the relation. Also true when the folder cannot be examined: a
// move into it would fail.
bool folderIsInside(int folder, const struct stat &item);
bool folderIsInside(const std::filesystem::path &folder, const std::filesystem::path &item);

// Before copying an item to another file system: nothing when every entry can be read and
// afterwards removed at its source (permissions, sticky folders, immutable or append-only flags,
// one file system throughout), every file can be leased (it is the caller's own) and the
// destination folder has room for the data; else why not. A set cancel flag stops the walk.
MoveResult copyThenRemoveLooksPossible(const EntryAt &item, int destinationFolder,
                                       const std::atomic<bool> *cancel);

} // namespace files
