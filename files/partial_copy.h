#pragma once

#include <filesystem>

// A copy across file systems is made beside its destination under a hidden name of its own,
// ".kvastro-partial-<pid>-<16 hex digits>", and gets its real name only once it is whole and on
// disk. One left by a process that no longer runs is a leftover of a kill or a power cut: its
// source was not touched before the copy had its real name, so it can go.
namespace files {

// A new name of that form for this process.
std::filesystem::path partialCopyName();

// Whether the name (the last component of the path) has that form.
bool isPartialCopy(const std::filesystem::path &name);

// Removes every partial copy in the folder whose process no longer runs; those of running
// processes (this one included) stay.
void removeStalePartialCopies(const std::filesystem::path &folder);

} // namespace files
