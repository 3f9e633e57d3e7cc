#pragma once

#include <atomic>
#include <filesystem>

// A copy across file systems is made beside its destination under a hidden name of its own,
// ".kvastro-partial-<pid>-<16 hex digits>-<boot>-<pid namespace>-<host>", and gets its real name
// only once it is whole and on disk. Its source is not touched before then, so a partial copy is
// never anyone's only copy. One left by a process that no longer runs is a leftover of a kill or a
// power cut and can go; whether the process runs can be told only on the host, boot and pid
// namespace that made it (a home shared over the network, a sandboxed second instance), so a
// copy of another stays. Names of the older form without them are partial copies too, and stay.
namespace files {

// A new name of that form for this process.
std::filesystem::path partialCopyName();

// Whether the name (the last component of the path) has either form.
bool isPartialCopy(const std::filesystem::path &name);

// Removes every partial copy in the folder that this host, boot and pid namespace made in a
// process that no longer runs; all others stay. A set cancel flag stops it between copies.
void removeStalePartialCopies(const std::filesystem::path &folder,
                              const std::atomic<bool> *cancel = nullptr);

} // namespace files
