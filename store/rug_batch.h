#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// What a batch hears from and tells the one who runs it. Both are used on the batch's thread.
struct BatchControl
{
    // Once set, the item being moved is cancelled or finished and no other item is started.
    const std::atomic<bool> *cancel = nullptr;
    std::function<void(const BatchProgress &)> progressed;
};

// Moves each item into the rug folder (created if missing) under a free name; returns how many
// moved. Skipped: an item that is or resolves to the Desktop, the rug folder or a folder holding
// either; an item that already lies under the rug; a partial copy.
std::int64_t sweepInto(const Folders &folders, const std::vector<std::filesystem::path> &items,
                       const BatchControl &control = {});

// Moves every entry of the rug folder onto the Desktop under a free name; returns how many moved.
std::int64_t liftOnto(const Folders &folders, const BatchControl &control = {});

} // namespace Rug
