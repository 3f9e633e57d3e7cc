#pragma once

// Read leases on the files being moved. The kernel grants one only while no process has the file
// open for writing, and breaks it when a process opens the file for writing later, so a file that
// someone writes to, or is about to write to, is never copied and then removed under them.
namespace files {

enum class Lease {
    held,
    // A process, this one included, has the file open for writing.
    openForWriting,
    // The file system takes no leases here, or the caller may not take one (not the owner).
    unavailable,
};

// Takes a read lease on a descriptor opened read-only; errno tells why on failure. The kernel
// signals a lease break with SIGIO, which would end the process: unless someone handles SIGIO
// already, a handler that does nothing takes it from the first lease on (the break is polled with
// leaseHeld instead). It is not ignored, since programs started later would inherit that.
Lease takeReadLease(int fd);

// False once a process has started to open the file for writing. That process waits until the
// lease goes with the descriptor, so close it soon.
bool leaseHeld(int fd);

} // namespace files
