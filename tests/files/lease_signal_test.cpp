#include "file_test_support.h"

#include "files/file_services.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace filetest;

namespace {

// The signals a program started from this one finds ignored, as its /proc/self/status says.
unsigned long long ignoredInAChild()
{
    int out[2];
    if (::pipe(out) != 0)
        return ~0ull;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", "grep '^SigIgn:' /proc/self/status", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    std::istringstream fields(text);
    std::string label;
    unsigned long long mask = ~0ull;
    fields >> label >> std::hex >> mask;
    return mask;
}

// Leases are broken with SIGIO. Once a move has taken one, a lease break must neither end this
// process nor leave SIGIO ignored in the programs it starts (a file manager, xdg-open).
TEST(LeaseSignal, CaughtHereDefaultInProgramsStartedLater)
{
    Scratch scratch;
    ScratchMount other(scratch / "other", "size=64m");
    if (!other.mounted())
        GTEST_SKIP() << other.why();
    writeFile(scratch / "file", "leased while copied");
    ASSERT_TRUE(files::moveItem(scratch / "file", scratch / "other" / "file"));

    struct sigaction now
    {
    };
    ASSERT_EQ(::sigaction(SIGIO, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, SIG_IGN);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_EQ(ignoredInAChild() & (1ull << (SIGIO - 1)), 0u);
    // Delivered, and survived.
    EXPECT_EQ(::raise(SIGIO), 0);
}

} // namespace
