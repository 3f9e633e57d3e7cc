#pragma once

#include "mount_table.h"
#include "move_refusal.h"
#include "partial_copy.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// File services the rug store stands on. Paths are byte strings (std::filesystem on POSIX), so
// names that are not valid UTF-8 pass through untouched. No function throws; failures are logged to
// the kvastro.files category and answered with false, an empty optional or a MoveFailure.
namespace files {

// The absolute path of the entry that path names, spelt as given: "a/link/../x" stays so (the
// kernel finds x in the folder that a/link/.. leads to, which need not be a). A trailing "/" or
// "/." names the folder itself, and a last ".." the folder it leads to, resolved.
std::filesystem::path entryPath(const std::filesystem::path &path);

// True when there is a directory entry at the path, whatever it is: a dangling symbolic link
// exists.
bool entryExists(const std::filesystem::path &path);

// The immediate entries of a folder, in the order the file system lists them; hidden entries (names
// starting with a dot) are left out when skipHidden is set, and partial copies always. Empty
// optional when the folder cannot be listed, or when the cancel flag is set meanwhile.
std::optional<std::vector<std::filesystem::path>>
listFolder(const std::filesystem::path &folder, bool skipHidden,
           const std::atomic<bool> *cancel = nullptr);

// Creates the folder and any missing parents; true when it exists as a folder afterwards.
bool createFolder(const std::filesystem::path &folder);

// True when item can be moved into folder by a rename: both lie on one mount of one file system.
// Otherwise a move copies.
bool sameFileSystem(const std::filesystem::path &item, const std::filesystem::path &folder);

// The points of a move across file systems, in order: the copy is whole and on disk under its
// partial name; it has its final name and the source is still whole; then, for each source entry:
// it is about to be removed (a file is then leased; a folder then has its entries removed, each
// with these steps of its own), it is leased (files only), it has a hidden name in its folder and
// is about to be checked, and it has been checked (a file's lease released) and is about to be
// unlinked.
enum class MoveStep { copied, inPlace, removing, leased, setAside, checked };

struct MoveOptions
{
    // Mount facts read once for a batch of moves; without them every move reads its own.
    const MountTable *mounts = nullptr;
    // Set from any thread: a copy in progress stops and its partial copy is removed, with the
    // item left where it was. Once its source is being removed, a move finishes instead.
    const std::atomic<bool> *cancel = nullptr;
    // Bytes of file contents newly copied since the previous call (holes count as copied), called
    // on the moving thread now and then during a copy and once when the copy is complete, before
    // the source is touched. A move by rename copies nothing and does not call it.
    std::function<void(std::uint64_t bytes)> copied;
    // Called at each step reached, with the copy's path (copied, inPlace) or the source entry's
    // path as it was named (the others), one call at a time: on the moving thread, or on one of
    // its helpers while the entries of a large folder are removed. For tests that change the
    // files there.
    std::function<void(MoveStep step, const std::filesystem::path &path)> reached;
};

// Moves one item (file, link, FIFO, folder tree...) to the path `to`, whole or not at all, and
// never replaces an entry at `to`. Both are spelt as entryPath takes them. The folders that hold
// the item and `to` are opened first and the whole move happens in them, whatever becomes of their
// names meanwhile. Within a file system this is one atomic rename. Across file systems the item
// is copied beside `to` as a partial copy, put on disk, renamed into place and only then removed
// at its source, entry by entry, each checked to be the one copied just before it goes; the source
// folder is then synced. Refused outright: a partial copy, a folder into itself or its own
// subfolder, a mount point or a folder holding one, and (across file systems) an item that does
// not fit, that changes during the copy, or that holds a file open for writing by anyone or one
// that cannot be leased to notice such a writer (another user's file, a file system without
// leases). A source that cannot be removed after all makes the move fail too (sourceNotRemovable):
// its copy is taken out again, unless part of the source was already removed, in which case both
// stay (partlyMoved). On failure nothing of the item is lost; the result says why.
MoveResult moveItem(const std::filesystem::path &from, const std::filesystem::path &to,
                    const MoveOptions &options = {});

// The user's home folder as Qt reports it (from HOME).
std::filesystem::path homeFolder();

} // namespace files
