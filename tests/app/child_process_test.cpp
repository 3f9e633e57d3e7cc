#include "platform/child_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace {

// The signal masks a process's /proc status shows ("SigIgn:\t0000000000001000").
std::uint64_t statusMask(const QByteArray &status, const char *field)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().toULongLong(nullptr, 16);
    ADD_FAILURE() << "no " << field;
    return ~std::uint64_t(0);
}

std::uint64_t bit(int signal)
{
    return std::uint64_t(1) << (signal - 1);
}

// The C library keeps the signals below SIGRTMIN (32 and 33 in glibc) for itself: no spawn can
// reset them, and the one running these tests may have been given them ignored.
std::uint64_t withoutLibrarySignals(std::uint64_t mask)
{
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        mask &= ~bit(signal);
    return mask;
}

void onSignal(int) { }

// Whatever this process ignores, blocks or handles, a program it starts (the file manager, say)
// begins with every signal at its default action and none blocked.
TEST(ChildProcess, StartsWithDefaultDispositionsAndNothingBlocked)
{
    struct Case
    {
        const char *what;
        int signal;
        void (*disposition)(int); // nullptr: blocked rather than ignored or handled
    };
    const Case cases[] = {
        {"SIGIO ignored", SIGIO, SIG_IGN},     {"SIGPIPE ignored", SIGPIPE, SIG_IGN},
        {"SIGHUP ignored", SIGHUP, SIG_IGN},   {"SIGTERM handled", SIGTERM, onSignal},
        {"SIGUSR1 blocked", SIGUSR1, nullptr}, {"SIGCHLD blocked", SIGCHLD, nullptr},
    };
    for (const Case &c : cases) {
        struct sigaction before = {};
        sigset_t maskBefore;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, c.signal);
        if (c.disposition) {
            struct sigaction action = {};
            action.sa_handler = c.disposition;
            sigemptyset(&action.sa_mask);
            ::sigaction(c.signal, &action, &before);
        }
        ::pthread_sigmask(c.disposition ? SIG_UNBLOCK : SIG_BLOCK, &one, &maskBefore);

        QTemporaryDir scratch;
        const QString out = scratch.filePath(QStringLiteral("status"));
        // cp reads its own status, as the program it is.
        const bool started = platform::startProgram(
            "cp", {"/proc/self/status", QFile::encodeName(out).toStdString()});

        ::pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        if (c.disposition)
            ::sigaction(c.signal, &before, nullptr);

        ASSERT_TRUE(started) << c.what;
        QByteArray status;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QFile file(out);
                status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                return status.contains("nonvoluntary_ctxt_switches");
            },
            10000))
            << c.what;
        EXPECT_EQ(withoutLibrarySignals(statusMask(status, "SigIgn:")), 0u) << c.what;
        EXPECT_EQ(withoutLibrarySignals(statusMask(status, "SigBlk:")), 0u) << c.what;
        EXPECT_EQ(statusMask(status, "SigCgt:") & bit(c.signal), 0u) << c.what;
    }
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted)
{
    EXPECT_FALSE(platform::startProgram("kvastro-no-such-program", {}));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
