/*
 * Checks that one holder at a time can claim a Wayland display, and that the claim ends with its
 * holder. The fixture makes a private runtime folder with two socket files, and the tests choose a
 * display through the environment before constructing a claim. Ownership follows object lifetime,
 * so scopes, temporaries and a forked child decide who holds what.
 */
#include "wayland/wayland_claim.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A display is known by its socket file; a plain file stands in for one.
class WaylandClaimTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        std::ofstream(socket(0)) << "";
        std::ofstream(socket(1)) << "";
        ::setenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit().constData(), 1);
        use(0);
    }

    std::string socket(int i) const
    {
        return folder.filePath(QStringLiteral("wayland-%1").arg(i)).toStdString();
    }
    // Changes the environment of the whole process, so it must come before the claim is
    // constructed; SetUp puts display 0 back for each test.
    static void use(int i)
    {
        ::setenv("WAYLAND_DISPLAY", ("wayland-" + std::to_string(i)).c_str(), 1);
    }

    QTemporaryDir folder;
};

TEST_F(WaylandClaimTest, OnePerDisplayWhateverItIsCalled)
{
    const wayland::WaylandClaim first;
    EXPECT_FALSE(first.heldElsewhere());
    EXPECT_FALSE(first.name().empty());
    // This temporary ends with the statement, and its end must not release the claim held by
    // first; the next check relies on that.
    EXPECT_TRUE(wayland::WaylandClaim().heldElsewhere());
    // The same socket by its full path is the same display.
    ::setenv("WAYLAND_DISPLAY", socket(0).c_str(), 1);
    EXPECT_TRUE(wayland::WaylandClaim().heldElsewhere());
    // Another display is free.
    use(1);
    const wayland::WaylandClaim other;
    EXPECT_FALSE(other.heldElsewhere());
    EXPECT_NE(other.name(), first.name());
}

TEST_F(WaylandClaimTest, LetGoOfWhenTheHolderEndsEvenByKill)
{
    {
        const wayland::WaylandClaim held;
        ASSERT_FALSE(held.heldElsewhere());
    }
    EXPECT_FALSE(wayland::WaylandClaim().heldElsewhere()) << "let go of when destroyed";

    // Made before the fork so that both processes share it. The child writes only after
    // constructing its claim, so the parent's read waits until the answer is known.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const wayland::WaylandClaim held;
        const char answer = held.heldElsewhere() ? 'n' : 'y';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_TRUE(wayland::WaylandClaim().heldElsewhere());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked after waitpid, when the child is certainly gone; right after the kill it might still
    // be ending.
    EXPECT_FALSE(wayland::WaylandClaim().heldElsewhere()) << "let go of by a SIGKILL";
    ::close(ready[0]);
    ::close(ready[1]);
    // Nothing is left beside the display's socket.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
}

TEST_F(WaylandClaimTest, NoSocketNoClaim)
{
    // SetUp made no wayland-7, so there is nothing to claim: the name stays empty and no other
    // holder is reported.
    use(7);
    const wayland::WaylandClaim claim;
    EXPECT_FALSE(claim.heldElsewhere());
    EXPECT_TRUE(claim.name().empty());
}

} // namespace
