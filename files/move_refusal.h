#pragma once

#include <cerrno>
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
    // Copied, but its original could be removed only in part: the copy stays under its new name
    // and what is left of the original stays where it was.
    partlyMoved,
    // It stayed, but the copy begun of it could not be taken out again: the path says where it
    // lies. Nothing should make another copy of it.
    copyNotRemoved,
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

// The reason an errno of a failed call gives.
inline Refusal refusalFor(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Refusal::notFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return Refusal::permissionDenied;
    case ENOSPC:
    case EDQUOT:
        return Refusal::noSpace;
    case ETXTBSY:
        return Refusal::openForWriting;
    case ESTALE:
        return Refusal::changedDuringCopy;
    case EEXIST:
    case ENOTEMPTY:
        return Refusal::nameTaken;
    case ECANCELED:
        return Refusal::cancelled;
    case EBUSY:
        return Refusal::notMovable;
    default:
        return Refusal::failed;
    }
}

// What a move gives back: nothing on success, else why the item (or, with partlyMoved, part of
// it) stayed.
struct MoveResult
{
    std::optional<MoveFailure> failure;

    explicit operator bool() const { return !failure; }
};

} // namespace files
