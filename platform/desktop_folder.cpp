#include "desktop_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

constexpr std::string_view key = "XDG_DESKTOP_DIR";
constexpr std::string_view homeVariable = "$HOME";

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

// The path with each run of separators made one and none at the end, as the kernel reads it; "."
// and ".." stay, since a link on the way decides where ".." leads.
std::filesystem::path withSingleSeparators(std::string_view written)
{
    std::string path;
    for (const char c : written)
        if (c != '/' || !path.ends_with('/'))
            path += c;
    if (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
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
    // "$HOME" is the home folder and what follows it is appended, as the shell expands it:
    // "$HOME//Skrivebord" is home/Skrivebord, "$HOME/" and "$HOME" are home itself.
    std::string written;
    if (chosen && chosen->starts_with(homeVariable)
        && (chosen->size() == homeVariable.size() || (*chosen)[homeVariable.size()] == '/'))
        written = home.native() + '/' + chosen->substr(homeVariable.size());
    else if (chosen && chosen->starts_with('/'))
        written = *chosen;
    else
        return home / "Desktop";
    return withSingleSeparators(written);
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
