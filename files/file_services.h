#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// File services the rug store stands on. Paths are byte strings (std::filesystem on POSIX), so
// names that are not valid UTF-8 pass through untouched. No function throws; failures are logged to
// the kvastro.files category and answered with false or an empty optional.
namespace files {

// True when there is a directory entry at the path, whatever it is: a dangling symbolic link
// exists.
bool entryExists(const std::filesystem::path &path);

// The immediate entries of a folder, in the order the file system lists them; hidden entries (names
// starting with a dot) are left out when skipHidden is set. Empty optional when the folder cannot
// be listed.
std::optional<std::vector<std::filesystem::path>> listFolder(const std::filesystem::path &folder,
                                                             bool skipHidden);

// Creates the folder and any missing parents; true when it exists as a folder afterwards.
bool createFolder(const std::filesystem::path &folder);

// Moves one item (file, link, FIFO, folder tree...) to the path `to`, whole or not at all, and
// never replaces an entry at `to`. Within a file system this is one atomic rename. Across file
// systems the item is copied beside `to` under a hidden temporary name
// (".kvastro-partial-<pid>-<random>"), synced, renamed into place and only then removed at its
// source; the move fails instead when the source changes meanwhile. Refused outright: a folder into
// itself or its own subfolder, a mount point or a folder holding one, and (across file systems) an
// item that could not be removed at its source afterwards or does not fit. On false the item is
// exactly where and as it was.
bool moveItem(const std::filesystem::path &from, const std::filesystem::path &to);

// The user's home folder as Qt reports it (from HOME).
std::filesystem::path homeFolder();

} // namespace files
