#pragma once

#include <filesystem>

namespace files {

// Renames the entry fromName of the folder fromFolder to toName in toFolder (descriptors; the
// names are single components) without ever replacing an entry there.
// Returns 0 or the errno of the failure; on failure nothing has changed. File systems that reject
// RENAME_NOREPLACE with EINVAL (some FUSE ones) get renameByClaiming instead of a plain, replacing
// rename.
int renameNoReplace(int fromFolder, const char *fromName, int toFolder, const char *toName);
int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to);

// Claims the name first, so that a plain rename can only land on something of our own: a hard link
// for anything but a folder (then the old name is unlinked), an empty placeholder folder for a
// folder (a plain rename replaces an empty folder but fails on a non-empty one). Where hard links
// are not supported, an empty placeholder file holds the name instead.
int renameByClaiming(int fromFolder, const char *fromName, int toFolder, const char *toName);
int renameByClaiming(const std::filesystem::path &from, const std::filesystem::path &to);

} // namespace files
