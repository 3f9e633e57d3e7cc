#pragma once

#include <atomic>
#include <filesystem>

// A copy across file systems is made beside its destination under a hidden name of its own,
// ".kvastro-partial-<pid>-<16 hex digits>-<machine>-<boot>-<pid namespace>" (the first 16 hex
// digits of the machine id and of the boot id), and gets its real name only once it is whole and
// on disk. Its source is not touched before then, so a partial copy is never anyone's only copy.
// One left by a process that no longer runs is a leftover of a kill or a power cut and can go.
// Whether that process runs can be told only on the machine that made it (not for a home shared
// over the network): a copy of an earlier boot of this machine is stale, one of this boot if its
// process no longer runs in this pid namespace (a sandboxed second instance has its own). Copies
// of other machines, and those named in the older form ".kvastro-partial-<pid>-<16 hex digits>",
// which say nothing of where they were made, stay.
namespace files {

// A new name of that form for this process.
std::filesystem::path partialCopyName();

// Whether the name (the last component of the path) has either form.
bool isPartialCopy(const std::filesystem::path &name);

// Removes every stale partial copy in the folder; all others stay. A set cancel flag stops it
// between copies.
void removeStalePartialCopies(const std::filesystem::path &folder,
                              const std::atomic<bool> *cancel = nullptr);

} // namespace files
