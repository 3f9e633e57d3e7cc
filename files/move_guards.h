#pragma once

#include <filesystem>

// Checks made before anything is written, so that a move is refused instead of half done.
namespace files {

// True when folder is the item itself or lies somewhere inside it. Compares device and inode while
// walking up from folder through "..", so symbolic links, bind mounts and other file systems on the
// way cannot hide the relation. Also true when folder cannot be examined: a move into it would
// fail.
bool folderIsInside(const std::filesystem::path &folder, const std::filesystem::path &item);

// Before copying an item to another file system: true when every entry can be read and afterwards
// removed at its source (permissions, sticky folders, immutable or append-only flags, one file
// system throughout), every file can be leased (it is the caller's own) and the destination folder
// has room for the data.
bool copyThenRemoveLooksPossible(const std::filesystem::path &item,
                                 const std::filesystem::path &destinationFolder);

} // namespace files
