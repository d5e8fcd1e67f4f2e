// SPDX-License-Identifier: MIT
// Running a device program as the device would run it, from any caller.
//
// A forked copy of the caller costs in proportion to the caller's memory
// (its page tables are copied, a second copy of its private memory is
// committed, which strict overcommit refuses on a small device) and runs
// its atfork handlers.  So the processes here share the caller's memory,
// as posix_spawn's do: clone(CLONE_VM | CLONE_VFORK) on stacks of their
// own, the calling thread suspended until they are done with it, and
// nothing but system calls between clone and exec.
//
// The shell runs as a grandchild.  The child in between has SIGCHLD at its
// default in its own dispositions, waits for the shell and sends its status
// up a pipe: the status is found whatever the caller does with SIGCHLD.
// That child's exit signal is none, so the kernel never reaps it for a
// caller that ignores SIGCHLD, a caller's waitpid(-1, ...) never takes it,
// and no SIGCHLD of ours reaches the caller's handler.
//
// The shell starts in the device's state, not the caller's: the
// environment, umask and limits of the running crond (else init's),
// every signal at its default with none blocked, the root folder, and
// /dev/null on descriptors 0-2 with nothing else open.
#include "shell.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device.h"
#include "io.h"
#include "proc/device_state.h"

// The C library's own clone, under the name no sanitizer or interposing
// shim takes over: their clone runs code of theirs in the new process, on
// memory it shares with the caller.
extern "C" int __clone(int (*fn)(void *), void *stack, int flags, void *arg, ...);

namespace crond {
namespace {

// The two processes run only the system calls below: a few hundred bytes
// of stack each.
constexpr size_t STACK_BYTES = 16384;

// One start at a time: the stacks and the state are the process's.
pthread_mutex_t start_mutex = PTHREAD_MUTEX_INITIALIZER;
// Guarded by start_mutex.
DeviceState device_state;
alignas(64) unsigned char middle_stack[STACK_BYTES];
alignas(64) unsigned char shell_stack[STACK_BYTES];

struct Start {
    char *argv[4];
    const DeviceState *state;
    int status_fd;
};

// The kernel's sigaction, as rt_sigaction takes it on x86-64, ARM and
// AArch64; the C library's wrapper may be a sanitizer's, which would change
// its records of the caller's handlers in memory the caller shares.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[64 / (8 * sizeof(unsigned long))];
};
constexpr int KERNEL_SIGNALS = 64;

// Between clone and exec: system calls only, nothing instrumented, nothing
// of the C library's that keeps state in the memory shared with the
// caller.
#define CROND_BETWEEN_CLONE_AND_EXEC __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

CROND_BETWEEN_CLONE_AND_EXEC void close_from(int first) noexcept
{
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) != 0) {
        for (int fd = first; fd < 4096; fd++)
            syscall(SYS_close, fd);
    }
}

CROND_BETWEEN_CLONE_AND_EXEC void close_below(int end) noexcept
{
    for (int fd = 0; fd < end; fd++)
        syscall(SYS_close, fd);
}

CROND_BETWEEN_CLONE_AND_EXEC void default_dispositions() noexcept
{
    KernelSigaction dfl{};
    dfl.handler = SIG_DFL;
    for (int sig = 1; sig <= KERNEL_SIGNALS; sig++) {
        if (sig != SIGKILL && sig != SIGSTOP)
            syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
}

CROND_BETWEEN_CLONE_AND_EXEC int run_shell_process(void *arg) noexcept
{
    const Start &s = *static_cast<const Start *>(arg);
    const long null = syscall(SYS_openat, AT_FDCWD, NULL_DEVICE, O_RDWR);
    if (null == 0) {
        syscall(SYS_dup3, 0, 1, 0);
        syscall(SYS_dup3, 0, 2, 0);
    }
    close_from(3);
    syscall(SYS_chdir, PROGRAM_DIR);
    syscall(SYS_umask, static_cast<unsigned>(s.state->umask));
    if (s.state->limits_known) {
        for (int r = 0; r < RLIM_NLIMITS; r++)
            syscall(SYS_prlimit64, 0, r, &s.state->limits[r], nullptr);
    }
    const uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    syscall(SYS_execve, SHELL_PATH, s.argv, s.state->env);
    syscall(SYS_exit, 127);
    return 127;
}

CROND_BETWEEN_CLONE_AND_EXEC int run_middle_process(void *arg) noexcept
{
    const Start &s = *static_cast<const Start *>(arg);
    default_dispositions();
    // Of the caller's descriptors this process keeps only the pipe: it
    // would hold the rest, the change lock among them, while the shell runs.
    close_below(s.status_fd);
    close_from(s.status_fd + 1);
    int status = -1;
    const long shell =
        __clone(run_shell_process, shell_stack + STACK_BYTES, CLONE_VM | CLONE_VFORK | SIGCHLD, arg);
    if (shell > 0) {
        while (syscall(SYS_wait4, shell, &status, 0, nullptr) < 0 && errno == EINTR) {
        }
    }
    syscall(SYS_write, s.status_fd, &status, sizeof status);
    syscall(SYS_exit, 0);
    return 0;
}

struct StartGuard {
    StartGuard() noexcept { pthread_mutex_lock(&start_mutex); }
    ~StartGuard() { pthread_mutex_unlock(&start_mutex); }
    StartGuard(const StartGuard &) = delete;
    StartGuard &operator=(const StartGuard &) = delete;
};

// A child the caller forks while another thread starts a program gets a
// free mutex of its own.
void after_fork_in_child() noexcept
{
    pthread_mutex_init(&start_mutex, nullptr);
}

[[gnu::constructor]] void register_fork_handler() noexcept
{
    pthread_atfork(nullptr, nullptr, after_fork_in_child);
}

} // namespace

int run_shell(const char *command) noexcept
{
    StartGuard guard;
    read_device_state(device_state);
    int pipe_fds[2];
    if (!open_pipe(pipe_fds))
        return -1;
    Start s{{const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(command), nullptr},
            &device_state, pipe_fds[1]};

    // No handler of the caller's may run on the stacks of the processes
    // started, before they reset their dispositions; the caller's threads
    // keep their own masks.
    sigset_t all, caller_mask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &caller_mask);
    const int saved_errno = errno;
    pid_t child = __clone(run_middle_process, middle_stack + STACK_BYTES, CLONE_VM | CLONE_VFORK, &s);
    // An emulator (qemu-user) runs such a clone as a fork, which it starts
    // only with SIGCHLD as the exit signal: then the kernel or the caller may
    // reap the child, and the pipe still brings the status.
    if (child < 0 && errno == EINVAL)
        child = __clone(run_middle_process, middle_stack + STACK_BYTES, CLONE_VM | CLONE_VFORK | SIGCHLD, &s);
    errno = saved_errno;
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
        // Only a waitpid with __WALL sees a child without an exit signal.
        while (waitpid(child, nullptr, __WALL) < 0 && errno == EINTR) {
        }
    }
    close(pipe_fds[0]);
    return status;
}

} // namespace crond
