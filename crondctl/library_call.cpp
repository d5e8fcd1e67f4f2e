// SPDX-License-Identifier: MIT
// The wait for the lock and the library's output, around each call.
#include "library_call.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <crond_device.h>

namespace crondctl {

OutputAside::OutputAside() noexcept
{
    std::fflush(stdout);
    saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) == STDOUT_FILENO)
        return;
    // No standard error to point at: what the library prints goes nowhere.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != STDOUT_FILENO) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

OutputAside::~OutputAside()
{
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    } else {
        // Standard output was closed before: so it is again.
        close(STDOUT_FILENO);
    }
}

namespace {

long long now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// True when another program holds the lock now, shared or not.  The look is
// an exclusive hold of a moment, as the library takes it, on a descriptor
// of crondctl's own, closed before the library opens the file: flock
// belongs to the open file, so a hold of crondctl's kept into the call
// would have the library wait for crondctl itself.
bool held_now()
{
    // Not blocking on a named pipe, nor following a link: such a file is
    // the library's to refuse.
    const int fd = open(CROND_LOCK_PATH, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool held = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        int r;
        while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        held = r != 0 && errno == EWOULDBLOCK;
    }
    close(fd);
    return held;
}

} // namespace

bool lock_comes_free(int seconds)
{
    const long long deadline = now_ns() + seconds * 1'000'000'000LL;
    // As the library waits: a look, then a pause a little longer each time.
    long long pause_ns = 1'000'000;
    for (;;) {
        if (!held_now())
            return true;
        const long long left = deadline - now_ns();
        if (left <= 0)
            return false;
        const long long pause = pause_ns < left ? pause_ns : left;
        const timespec t{static_cast<time_t>(pause / 1'000'000'000), static_cast<long>(pause % 1'000'000'000)};
        nanosleep(&t, nullptr);
        if (pause_ns < 32'000'000)
            pause_ns *= 2;
    }
}

} // namespace crondctl
