#include "change_lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../device.h"

namespace crond {
namespace {

int open_lock_file() noexcept
{
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    int fd = open(LOCK_PATH, O_RDWR | O_CREAT | flags, 0600);
    // A folder that refuses new files may still hold the file; flock needs
    // no write access.
    if (fd < 0)
        fd = open(LOCK_PATH, O_RDONLY | flags);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

long long now_ns() noexcept
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The file still has its name: a lock on a file removed in the meantime
// would exclude nobody who opens the name anew.
bool still_linked(int fd) noexcept
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

} // namespace

ChangeLock::ChangeLock() noexcept
{
    const long long deadline = now_ns() + LOCK_WAIT_SECONDS * 1'000'000'000LL;
    // flock has no timeout, and a library must not use signals to give it
    // one: try without blocking, sleeping a little longer each time.
    long pause_ns = 1'000'000;
    for (;;) {
        if (fd_ < 0) {
            fd_ = open_lock_file();
            if (fd_ < 0) {
                acquired_ = true;
                return;
            }
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            if (still_linked(fd_)) {
                acquired_ = true;
                return;
            }
            close(fd_);
            fd_ = -1;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // The filesystem keeps no locks: as without a lock file.
            acquired_ = true;
            return;
        }
        if (now_ns() >= deadline)
            return;
        const timespec pause{0, pause_ns};
        nanosleep(&pause, nullptr);
        if (pause_ns < 32'000'000)
            pause_ns *= 2;
    }
}

ChangeLock::~ChangeLock()
{
    if (fd_ >= 0)
        close(fd_);
}

} // namespace crond
