#pragma once

#include <filesystem>
#include <optional>

// Why an item stayed where it was: typed, as GLib's file operations report their errors, so that
// the log and the user can be told in words of their own.
namespace files {

enum class Refusal {
    // The item was gone before it could be moved (G_IO_ERROR_NOT_FOUND).
    notFound,
    // It, or an entry inside it, may not be read here, or not be removed at its source
    // (G_IO_ERROR_PERMISSION_DENIED).
    permissionDenied,
    // A program has it, or a file inside it, open for writing (G_IO_ERROR_BUSY).
    openForWriting,
    // A writer could not be noticed: another user's file, or a file system that takes no leases.
    notLeasable,
    // The destination has no room for it (G_IO_ERROR_NO_SPACE).
    noSpace,
    // It changed while it was copied.
    changedDuringCopy,
    // Copied, but its original could not be removed; the copy was taken out again.
    sourceNotRemovable,
    // Not something to move: a mount point or a folder holding one, a folder into itself, the
    // Desktop or the rug folder, a partial copy (G_IO_ERROR_NOT_SUPPORTED).
    notMovable,
    // No free name could be had for it where it was going (G_IO_ERROR_EXISTS).
    nameTaken,
    // The move was called off (G_IO_ERROR_CANCELLED).
    cancelled,
    // Any other failure; the error number says more (G_IO_ERROR_FAILED).
    failed,
};

struct MoveFailure
{
    Refusal reason = Refusal::failed;
    // The entry the failure concerns: the item, or an entry inside it.
    std::filesystem::path path;
    // errno where one applies, else 0.
    int error = 0;
};

// What a move gives back: nothing on success, else why the item stayed.
struct MoveResult
{
    std::optional<MoveFailure> failure;

    explicit operator bool() const { return !failure; }
};

} // namespace files
