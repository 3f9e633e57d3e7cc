#include "child_process.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

struct SpawnAttributes
{
    SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;

    posix_spawnattr_t attributes;
};

// Waits for the child without blocking anyone: through the event loop when there is one, else on
// a thread of its own.
void reapWhenEnded(pid_t child)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0 && QCoreApplication::instance()) {
        auto *notifier
            = new QSocketNotifier(pidfd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, child, pidfd] {
            ::waitpid(child, nullptr, WNOHANG);
            notifier->setEnabled(false);
            ::close(pidfd);
            notifier->deleteLater();
        });
        return;
    }
    if (pidfd >= 0)
        ::close(pidfd);
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
}

} // namespace

bool startProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    SpawnAttributes spawn;
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &none);
    // Its own session: a signal to Kvastro's process group (Ctrl+C in a terminal) does not reach
    // the file manager, which lives on after Kvastro quits.
    ::posix_spawnattr_setflags(&spawn.attributes,
                               POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    const int error
        = ::posix_spawnp(&child, program.c_str(), nullptr, &spawn.attributes, argv.data(), environ);
    if (error != 0) {
        errno = error;
        return false;
    }
    reapWhenEnded(child);
    return true;
}

} // namespace platform
