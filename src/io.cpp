// SPDX-License-Identifier: MIT
#include "io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "device.h"

namespace crond {

int above_stdio(int fd) noexcept
{
    if (fd < 0 || fd > 2)
        return fd;
    // The caller closed this slot: a printf of its, or a message of ours,
    // would go into our file.  The file moves up; NULL_DEVICE keeps the slot
    // taken from now on (close-on-exec, so that the caller's own children
    // still start with it closed, as before).
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    const int null = open(NULL_DEVICE, O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup3(null, fd, O_CLOEXEC);
        if (null > 2)
            close(null);
    } else {
        close(fd);
    }
    errno = saved;
    return high;
}

int open_file(const char *path, int flags, mode_t mode) noexcept
{
    return above_stdio(open(path, flags | O_CLOEXEC | O_NOCTTY, mode));
}

int open_file_at(int dir, const char *path, int flags, mode_t mode) noexcept
{
    return above_stdio(openat(dir, path, flags | O_CLOEXEC | O_NOCTTY, mode));
}

bool open_pipe(int (&fds)[2]) noexcept
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fds[0] = above_stdio(fds[0]);
    fds[1] = above_stdio(fds[1]);
    if (fds[0] >= 0 && fds[1] >= 0)
        return true;
    if (fds[0] >= 0)
        close(fds[0]);
    if (fds[1] >= 0)
        close(fds[1]);
    return false;
}

ssize_t read_up_to(int fd, void *buf, size_t size) noexcept
{
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool read_full(int fd, void *buf, size_t size) noexcept
{
    const ssize_t got = read_up_to(fd, buf, size);
    return got >= 0 && static_cast<size_t>(got) == size;
}

void Descriptor::reset(int fd) noexcept
{
    if (fd_ >= 0) {
        const int saved = errno;
        close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

void console(const char *text) noexcept
{
    sigset_t pipe_only, caller_mask, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // A SIGPIPE already waiting is the caller's, and stays.
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &caller_mask);
    const int saved = errno;
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (!was_pending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
    }
    errno = saved;
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
}

} // namespace crond
