// SPDX-License-Identifier: MIT
// Running a device program as the device would run it, from any caller.
//
// A forked copy of the caller costs in proportion to the caller's memory
// (its page tables are copied, a second copy of its private memory is
// committed, which strict overcommit refuses on a small device) and runs
// its atfork handlers.  So the processes here share the caller's memory:
// clone(CLONE_VM) on stacks of their own, running nothing but system calls
// made without the C library (raw_syscall.h), until exec.
//
// The shell runs as a grandchild.  The child in between has SIGCHLD at its
// default in its own dispositions, waits for the shell and sends its status
// up a pipe: the status is found whatever the caller does with SIGCHLD.
// That child's exit signal is none, so the kernel never reaps it for a
// caller that ignores SIGCHLD, a caller's waitpid(-1, ...) never takes it,
// and no SIGCHLD of ours reaches the caller's handler.  It is made without
// CLONE_VFORK, so the caller's thread goes on at once and waits on the pipe
// in an ordinary read: its signal handlers run while the command does.  The
// shell is made with CLONE_VFORK from the child in between, as posix_spawn
// makes a program: that child waits only until the shell has exec'd.
#include "shell.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../device.h"
#include "../io.h"
#include "device_state.h"
#include "raw_syscall.h"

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
    unsigned flags;
};

// The kernel's sigaction, as rt_sigaction takes it on x86-64, ARM and
// AArch64 (raw_syscall.h refuses any other); the C library's wrapper may be
// a sanitizer's, which would change its records of the caller's handlers in
// memory the caller shares.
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

// Closes descriptors FIRST to LAST.
CROND_BETWEEN_CLONE_AND_EXEC void close_span(unsigned first, unsigned last) noexcept
{
    if (first > last)
        return;
    if (raw::call(SYS_close_range, first, last, 0) != 0) {
        for (unsigned fd = first; fd <= last && fd < 4096; fd++)
            raw::call(SYS_close, fd);
    }
}

CROND_BETWEEN_CLONE_AND_EXEC void default_dispositions() noexcept
{
    KernelSigaction dfl{};
    dfl.handler = SIG_DFL;
    for (int sig = 1; sig <= KERNEL_SIGNALS; sig++) {
        if (sig != SIGKILL && sig != SIGSTOP)
            raw::call(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, sizeof dfl.mask);
    }
}

CROND_BETWEEN_CLONE_AND_EXEC int run_shell_process(void *arg) noexcept
{
    const Start &s = *static_cast<const Start *>(arg);
    // Descriptor 0 is free (the process in between kept only the pipe, and
    // 1 and 2 where the caller's output is kept): /dev/null lands there.
    // Kept output is the caller's only where it would outlive the exec: a
    // caller that closed 1 or 2 may have a close-on-exec file of its own
    // there, and the shell would start with a gap that its first file fills.
    const long null = raw::call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(NULL_DEVICE), O_RDWR);
    if (null == 0) {
        for (int fd = 1; fd <= 2; fd++) {
            if (!(s.flags & START_OUTPUT_KEPT) || raw::call(SYS_fcntl, fd, F_GETFD) != 0)
                raw::call(SYS_dup3, 0, fd, 0);
        }
    }
    close_span(3, ~0u);
    raw::call(SYS_chdir, reinterpret_cast<long>(PROGRAM_DIR));
    raw::call(SYS_umask, static_cast<long>(s.state->umask));
    for (int r = 0; r < RLIM_NLIMITS; r++) {
        if (s.state->carried[r])
            raw::call(SYS_prlimit64, 0, r, reinterpret_cast<long>(&s.state->limits[r]), 0);
    }
    const uint64_t none = 0;
    raw::call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    raw::call(SYS_execve, reinterpret_cast<long>(SHELL_PATH), reinterpret_cast<long>(s.argv),
              reinterpret_cast<long>(s.state->env));
    return 127;
}

CROND_BETWEEN_CLONE_AND_EXEC int run_middle_process(void *arg) noexcept
{
    const Start &s = *static_cast<const Start *>(arg);
    default_dispositions();
    // Of the caller's descriptors this process keeps only the pipe (and the
    // output the shell is to have): it would hold the rest, the change lock
    // among them, while the shell runs.
    const unsigned pipe_fd = static_cast<unsigned>(s.status_fd);
    if (s.flags & START_OUTPUT_KEPT) {
        close_span(0, 0);
        close_span(3, pipe_fd - 1);
    } else {
        close_span(0, pipe_fd - 1);
    }
    close_span(pipe_fd + 1, ~0u);
    int status = -1;
    const long shell = raw::clone_run(CLONE_VM | CLONE_VFORK | SIGCHLD, shell_stack + STACK_BYTES, run_shell_process,
                                      const_cast<Start *>(&s));
    if (shell > 0) {
        while (raw::call(SYS_wait4, shell, reinterpret_cast<long>(&status), 0, 0) == -EINTR) {
        }
    }
    raw::call(SYS_write, s.status_fd, reinterpret_cast<long>(&status), sizeof status);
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

int run_shell(const char *command, unsigned flags) noexcept
{
    StartGuard guard;
    read_device_state(device_state);
    int pipe_fds[2];
    if (!open_pipe(pipe_fds))
        return -1;
    Start s{{const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(command), nullptr},
            &device_state, pipe_fds[1], flags};

    // No handler of the caller's may run on the stacks of the processes
    // started, before they reset their dispositions: they start with every
    // signal blocked, and the one in between keeps them so.  The caller's
    // threads keep their own masks.
    sigset_t all, caller_mask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &caller_mask);
    long child = raw::clone_run(CLONE_VM, middle_stack + STACK_BYTES, run_middle_process, &s);
    // An emulator (qemu-user) makes a process that shares memory only as a
    // thread: there the one in between is a fork, with SIGCHLD as its exit
    // signal, so the kernel or the caller may reap it; the pipe still
    // brings the status.
    if (child == -EINVAL)
        child = raw::clone_run(SIGCHLD, middle_stack + STACK_BYTES, run_middle_process, &s);
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    const int saved_errno = errno;
    close(pipe_fds[1]);

    int status = -1;
    if (child > 0) {
        // The middle process uses its stack and S until it has written the
        // status and gone: both stay ours until it is reaped.
        if (!read_full(pipe_fds[0], &status, sizeof status))
            status = -1;
        // Only a waitpid with __WALL sees a child without an exit signal.
        while (waitpid(static_cast<pid_t>(child), nullptr, __WALL) < 0 && errno == EINTR) {
        }
    }
    close(pipe_fds[0]);
    errno = saved_errno;
    return status;
}

} // namespace crond
