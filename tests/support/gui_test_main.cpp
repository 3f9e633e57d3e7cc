#include <QApplication>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

// One QApplication per test process, on the offscreen platform unless the test environment says
// otherwise. Mounts of its own where it may, as the file tests have: what a test mounts goes with
// the process.
int main(int argc, char **argv)
{
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
