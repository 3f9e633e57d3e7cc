#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

// The bytes of one file copied into another by the quickest means the kernel allows.
namespace files {

// Quickest first: the copy shares the source's blocks (btrfs, XFS: also between btrfs subvolumes
// and through an overlay onto its lower layer); the kernel copies without the bytes passing
// through this process (within one file system, and on the server for NFS and CIFS); the bytes
// pass through a buffer here.
enum class CopyMethod { clone, kernelCopy, buffer };

struct ContentCopyControl
{
    // Asked before each chunk.
    std::function<bool()> cancelled;
    // Bytes newly copied, holes included, after each chunk.
    std::function<void(std::uint64_t bytes)> copied;
    // The first way to try; each falls back to the next where the kernel refuses it.
    CopyMethod quickest = CopyMethod::clone;
};

// Copies the first size bytes of in, a regular file under a read lease (see takeReadLease), into
// out, a new empty file, which ends up size bytes long with holes where the source has them.
// Between chunks it stops once cancelled (errno ECANCELED) or once a writer breaks the lease
// (ETXTBSY). Returns the way the last bytes went; empty with errno on failure, when out holds an
// unfinished copy.
std::optional<CopyMethod> copyContents(int in, int out, off_t size,
                                       const ContentCopyControl &control);

} // namespace files
