#include "desktop_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

constexpr std::string_view key = "XDG_DESKTOP_DIR";
constexpr std::string_view homePrefix = "$HOME/";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of a KEY=VALUE line, its quotes taken off and its backslash escapes (which
// xdg-user-dirs-update writes for quotes, backslashes and dollars) resolved.
std::optional<std::string> valueOf(std::string_view line)
{
    line = trimmed(line);
    if (!line.starts_with(key))
        return std::nullopt;
    line = trimmed(line.substr(key.size()));
    if (!line.starts_with('='))
        return std::nullopt;
    line = trimmed(line.substr(1));
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
        line = line.substr(1, line.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        value += line[i];
    }
    return value;
}

} // namespace

std::filesystem::path desktopFolder(const std::filesystem::path &home,
                                    std::optional<std::string_view> userDirs)
{
    std::optional<std::string> chosen;
    while (userDirs && !userDirs->empty()) {
        const auto end = userDirs->find('\n');
        const std::string_view line = userDirs->substr(0, end);
        userDirs = end == std::string_view::npos ? std::string_view() : userDirs->substr(end + 1);
        if (auto value = valueOf(line))
            chosen = std::move(value);
    }
    std::filesystem::path folder;
    if (chosen && chosen->starts_with(homePrefix))
        folder = home / chosen->substr(homePrefix.size());
    else if (chosen && chosen->starts_with('/'))
        folder = *chosen;
    else
        return home / "Desktop";
    // "$HOME/" names the home folder itself, without a trailing separator.
    folder = folder.lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

std::filesystem::path userDesktopFolder(const std::filesystem::path &home)
{
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    const std::filesystem::path config
        = configHome && configHome[0] == '/' ? std::filesystem::path(configHome) : home / ".config";
    std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
    if (!file)
        return desktopFolder(home, std::nullopt);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return desktopFolder(home, text);
}

} // namespace platform
