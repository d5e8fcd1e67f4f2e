// Running a device program whatever the caller does with SIGCHLD.
//
// system() learns the command's status from waitpid(), which fails when the
// calling program ignores SIGCHLD (the kernel then reaps every child at
// once) or reaps children in a SIGCHLD handler of its own.  Nor may a
// library change SIGCHLD for the process: another thread of the caller
// would see it.  So the shell runs as a grandchild: the child in between
// resets SIGCHLD in its own copy of the dispositions, waits for the shell
// and sends the status up a pipe.  What happens to that child itself, reaped
// by us, by the caller or by the kernel, does not matter any more.
#include "shell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace crond {
namespace {

constexpr char SHELL_PATH[] = "/bin/sh";

// Closes every descriptor but KEEP.
void close_all_but(int keep) noexcept
{
    if (keep > 0 && syscall(SYS_close_range, 0u, static_cast<unsigned>(keep - 1), 0u) != 0 && errno == ENOSYS) {
        for (int fd = 0; fd < keep; fd++)
            close(fd);
    }
    if (syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) != 0 && errno == ENOSYS) {
        const long max = sysconf(_SC_OPEN_MAX);
        for (long fd = keep + 1; fd < (max > 0 ? max : 1024); fd++)
            close(static_cast<int>(fd));
    }
}

// Between fork and exec only async-signal-safe calls: the caller may run
// threads, and a lock another thread held at the fork is never released.
[[noreturn]] void run_in_child(const char *command, int status_fd, const sigset_t &caller_mask) noexcept
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, nullptr);

    int status = -1;
    // This child runs one thread and no more code of the caller's: vfork
    // spares the shell a second copy of the caller's page tables.
    const pid_t shell = vfork();
    if (shell == 0) {
        // The shell gets the caller's mask and dispositions, as with
        // system(), but SIGCHLD at its default so that it can wait too.
        pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
        char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(command),
                              nullptr};
        execve(SHELL_PATH, argv, environ);
        _exit(127);
    }
    if (shell > 0) {
        // Of the caller's descriptors only the shell gets what exec leaves
        // it; this child would hold the rest, the change lock among them,
        // for as long as the command runs, and after the caller has died.
        close_all_but(status_fd);
        while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const char *p = reinterpret_cast<const char *>(&status);
    for (size_t left = sizeof status; left > 0;) {
        const ssize_t n = write(status_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    _exit(0);
}

} // namespace

int run_shell(const char *command) noexcept
{
    // Whatever the library printed reaches the console before the command's
    // own output.
    std::fflush(stdout);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    // No handler of the caller's may run in the child before it resets its
    // signals; the caller's threads keep their own masks.
    sigset_t all, caller_mask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &caller_mask);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        run_in_child(command, pipe_fds[1], caller_mask);
    }
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    close(pipe_fds[1]);

    int status = -1;
    if (child > 0) {
        char *p = reinterpret_cast<char *>(&status);
        size_t got = 0;
        while (got < sizeof status) {
            const ssize_t n = read(pipe_fds[0], p + got, sizeof status - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != sizeof status)
            status = -1;
        // Reaped here unless the kernel or the caller's handler has done it.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(pipe_fds[0]);
    return status;
}

} // namespace crond
