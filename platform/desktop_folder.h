#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The Desktop folder that the text of a user-dirs.dirs file names in XDG_DESKTOP_DIR (the last such
// line counts), as the desktop itself reads it: "$HOME" expanded as the shell does, repeated and
// trailing separators dropped. home/Desktop when there is no file (nullopt), no such line, or a
// value that is neither absolute nor $HOME with nothing or a path after it.
std::filesystem::path desktopFolder(const std::filesystem::path &home,
                                    std::optional<std::string_view> userDirs);

// The user's Desktop folder from $XDG_CONFIG_HOME/user-dirs.dirs, or home/.config/user-dirs.dirs
// when XDG_CONFIG_HOME is unset or relative. Only reads; creates nothing.
std::filesystem::path userDesktopFolder(const std::filesystem::path &home);

} // namespace platform
