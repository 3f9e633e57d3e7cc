#pragma once

#include "files/move_refusal.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace Rug {

// The two folders the store works with: the Desktop and the rug folder on it.
struct Folders
{
    std::filesystem::path desktop;
    std::filesystem::path rug;
};
Folders foldersOnDesktop(const std::filesystem::path &desktop);

enum class BatchKind { sweep, lift };

// How far a batch has come. Bytes count what is copied to another file system; a move within one
// is a rename and counts as an item only.
struct BatchProgress
{
    BatchKind kind = BatchKind::sweep;
    std::int64_t itemsDone = 0;
    std::int64_t itemsTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;

    // Between 0 and 1: by bytes when there are bytes to copy (nine tenths; the items done give
    // the rest), by items otherwise.
    double fraction() const;
};

// An item that stayed where it was, and why.
struct StayedItem
{
    std::filesystem::path item;
    files::MoveFailure failure;
};

// Why a sweep of the whole Desktop moves nothing: the Desktop folder is the home folder, or holds
// it, and sweeping it would take every folder of home (or more) under the rug.
enum class DesktopSweepRefusal { desktopIsHome, desktopHoldsHome };

// What a batch did: of the items it was asked to move (less those already under the rug), how
// many moved and which stayed.
struct BatchOutcome
{
    BatchKind kind = BatchKind::sweep;
    std::int64_t asked = 0;
    std::int64_t moved = 0;
    std::vector<StayedItem> stayed;
    // Set when a sweep of the whole Desktop was refused outright.
    std::optional<DesktopSweepRefusal> refused;
};

// Whether a sweep of the whole Desktop must move nothing, for this Desktop and home folder. Both
// are resolved (a Desktop that is a link to home is home); one that cannot be is taken as
// written.
std::optional<DesktopSweepRefusal> wholeDesktopRefusal(const std::filesystem::path &desktop,
                                                       const std::filesystem::path &home);

// What a batch hears from and tells the one who runs it. Both are used on the batch's thread.
struct BatchControl
{
    // Once set, the item being moved is cancelled or finished and no other item is started.
    const std::atomic<bool> *cancel = nullptr;
    std::function<void(const BatchProgress &)> progressed;
};

// Moves each item into the rug folder (created if missing) under a free name. Skipped without a
// word: the rug folder and an item that already lies under the rug. Refused: an item that is or
// resolves to the Desktop, the rug folder or a folder holding either; a partial copy.
BatchOutcome sweepInto(const Folders &folders, const std::vector<std::filesystem::path> &items,
                       const BatchControl &control = {});

// Sweeps the Desktop's entries as sweepInto does, unless wholeDesktopRefusal refuses it for home.
BatchOutcome sweepDesktop(const Folders &folders, const std::filesystem::path &home,
                          const std::vector<std::filesystem::path> &desktopItems,
                          const BatchControl &control = {});

// Moves every entry of the rug folder onto the Desktop under a free name.
BatchOutcome liftOnto(const Folders &folders, const BatchControl &control = {});

} // namespace Rug
