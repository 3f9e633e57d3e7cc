/*
 * Checks how the desktop folder is worked out, first from configuration text held in memory and
 * then from files found through the environment. The table test passes a fixed home and the text
 * straight to platform::desktopFolder. The second test writes two configurations under a scratch
 * home, changes XDG_CONFIG_HOME through EnvironmentGuard and asks platform::userDesktopFolder
 * which one applies. In both, a missing or unusable setting must lead back to Desktop in the home.
 */
#include "platform/desktop_folder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

struct FolderCase
{
    const char *what;
    // nullopt stands for a file that is not there, as distinct from a file that lacks the
    // variable.
    std::optional<std::string_view> userDirs;
    fs::path expected;
};

TEST(DesktopFolder, IsTheXdgDesktopDirectoryOrHomeDesktop)
{
    const fs::path home = "/home/kari";
    // Expected paths have repeated slashes collapsed and a trailing one dropped, so
    // "$HOME/a//b///" gives /home/kari/a/b, while "." and ".." stay as written.
    const FolderCase cases[] = {
        {"missing file", std::nullopt, "/home/kari/Desktop"},
        {"unset", "XDG_DOWNLOAD_DIR=\"$HOME/Nedlastinger\"\n", "/home/kari/Desktop"},
        {"as xdg-user-dirs writes it",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Skrivebord\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Nedlastinger\"\n",
         "/home/kari/Skrivebord"},
        {"absolute", "XDG_DESKTOP_DIR=\"/srv/desk top\"", "/srv/desk top"},
        {"unquoted, spaced, trailing slash", "  XDG_DESKTOP_DIR = $HOME/Desk/\r\n",
         "/home/kari/Desk"},
        {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\"\"", "/home/kari/a \"b\""},
        {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"", "/home/kari"},
        // "$HOME" expands as the shell expands it, and the kernel reads "//" as "/".
        {"a doubled slash after $HOME", "XDG_DESKTOP_DIR=\"$HOME//Skrivebord\"",
         "/home/kari/Skrivebord"},
        {"home with a doubled slash", "XDG_DESKTOP_DIR=\"$HOME//\"", "/home/kari"},
        {"$HOME without a slash", "XDG_DESKTOP_DIR=\"$HOME\"", "/home/kari"},
        {"slashes doubled inside", "XDG_DESKTOP_DIR=\"$HOME/a//b///\"", "/home/kari/a/b"},
        {"an absolute path with doubled slashes", "XDG_DESKTOP_DIR=\"//srv//d\"", "/srv/d"},
        {"the root", "XDG_DESKTOP_DIR=\"/\"", "/"},
        {"dots are the kernel's to resolve", "XDG_DESKTOP_DIR=\"$HOME/./x/../Desk\"",
         "/home/kari/./x/../Desk"},
        {"the last line counts", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n",
         "/home/kari/B"},
        // Not valid by the XDG rules: neither absolute nor under $HOME/.
        {"relative", "XDG_DESKTOP_DIR=\"Skrivebord\"", "/home/kari/Desktop"},
        {"a longer variable", "XDG_DESKTOP_DIR=\"$HOMEDIR/d\"", "/home/kari/Desktop"},
        {"another variable", "XDG_DESKTOP_DIR=\"$XDG_DATA_HOME/d\"", "/home/kari/Desktop"},
        {"empty", "XDG_DESKTOP_DIR=\"\"", "/home/kari/Desktop"},
        {"commented out", "#XDG_DESKTOP_DIR=\"$HOME/Skrivebord\"", "/home/kari/Desktop"},
        {"a longer name", "XDG_DESKTOP_DIRS=\"$HOME/Skrivebord\"", "/home/kari/Desktop"},
    };
    // The native strings are compared because path equality goes element by element and would
    // accept /home/kari/a//b as /home/kari/a/b.
    for (const FolderCase &c : cases)
        EXPECT_EQ(platform::desktopFolder(home, c.userDirs).native(), c.expected.native())
            << c.what;
    // A home given with a trailing slash, or as the root.
    EXPECT_EQ(
        platform::desktopFolder("/home/kari/", "XDG_DESKTOP_DIR=\"$HOME/Skrivebord\"").native(),
        "/home/kari/Skrivebord");
    // With "/" as home, "$HOME/" must give "/" itself, neither "//" nor an empty path.
    EXPECT_EQ(platform::desktopFolder("/", "XDG_DESKTOP_DIR=\"$HOME/\"").native(), "/");
}

// Sets or clears an environment variable for the life of the guard.
class EnvironmentGuard
{
public:
    // A null value clears the variable; the old state is saved first so that the destructor can
    // bring it back.
    EnvironmentGuard(const char *name, const char *value)
        : name(name)
    {
        // The old value is copied into a string, since the pointer from getenv may no longer hold
        // after setenv.
        if (const char *old = std::getenv(name))
            previous = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvironmentGuard() { previous ? ::setenv(name, previous->c_str(), 1) : ::unsetenv(name); }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char *name;
    // Stays empty when the variable was not set, so that the destructor removes it instead of
    // leaving it set to an empty string.
    std::optional<std::string> previous;
};

TEST(DesktopFolder, ReadFromTheConfigHomeOfTheEnvironment)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const fs::path home = scratch.path().toStdString();
    fs::create_directories(home / ".config");
    fs::create_directories(home / "elsewhere");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Skrivebord\"\n";
    std::ofstream(home / "elsewhere/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";

    // Named strings keep the c_str() pointers in the table valid for the whole loop.
    const std::string elsewhere = home / "elsewhere";
    // This directory is not created: a config home without the file must give Desktop, not the
    // setting in .config.
    const std::string nothing = home / "nothing";
    struct
    {
        // Null means unset. A relative value must be ignored the same way, so both cases read
        // .config in the home.
        const char *configHome;
        fs::path expected;
    } const cases[] = {
        {nullptr, home / "Skrivebord"},
        {"relative/config", home / "Skrivebord"},
        {elsewhere.c_str(), home / "Bureau"},
        {nothing.c_str(), home / "Desktop"},
    };
    for (const auto &c : cases) {
        // Lives for one round of the loop, so each case starts from the original environment.
        const EnvironmentGuard guard("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(platform::userDesktopFolder(home), c.expected)
            << (c.configHome ? c.configHome : "unset");
        EXPECT_FALSE(fs::exists(c.expected)) << "nothing is created";
    }
}

} // namespace
