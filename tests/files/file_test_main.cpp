#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

// Each test process gets mounts of its own where it may: whatever a test mounts disappears with
// the process, even when the test fails half way.
int main(int argc, char **argv)
{
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
