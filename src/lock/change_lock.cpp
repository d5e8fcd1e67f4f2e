// SPDX-License-Identifier: MIT
#include "change_lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <crond_schedule.h>

#include "../device.h"
#include "../io.h"
#include "../text.h"

namespace crond {
namespace {

// The threads of one process: flock would keep them apart too (each hold
// opens the file anew), but not where the process runs unlocked.
pthread_mutex_t process_mutex = PTHREAD_MUTEX_INITIALIZER;

// Guarded by process_mutex.
bool device_lock_held = false;
int held_fd = -1;

// A child the caller forks while another thread holds the lock must hold
// neither held_fd (it would keep every other program waiting for as long
// as it lives) nor process_mutex (its own changes would wait on it for
// ever): the thread that held them is not in the child.
void after_fork_in_child() noexcept
{
    if (held_fd >= 0)
        close(held_fd);
    held_fd = -1;
    device_lock_held = false;
    pthread_mutex_init(&process_mutex, nullptr);
}

[[gnu::constructor]] void register_fork_handler() noexcept
{
    pthread_atfork(nullptr, nullptr, after_fork_in_child);
}

enum class Opened { file, no_lock_possible, refused };

// Where a lock file of the wrong owner or mode is remade before it takes
// the lock's name.  A crash leaves at most this one name, which the next
// replacement takes over.
constexpr char LOCK_NEW_SUFFIX[] = ".new";

// Puts a new lock file, mode LOCK_MODE and the caller's, where BAD was.
// The old file is never set right in place: whoever opened it while it
// was open to them could keep a hold on it for ever.  False when no new
// file can be made (another user's folder, a read-only root).
bool replace_lock_file(const struct stat &bad) noexcept
{
    char fresh[sizeof LOCK_PATH + sizeof LOCK_NEW_SUFFIX];
    if (!format(fresh, "%s%s", LOCK_PATH, LOCK_NEW_SUFFIX))
        return false;
    Descriptor fd(open_file(fresh, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_MODE));
    if (!fd.ok() && errno == EEXIST && unlink(fresh) == 0)
        fd.reset(open_file(fresh, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_MODE));
    if (!fd.ok())
        return false;
    // The mode is the lock's, whatever the caller's umask.
    if (fchmod(fd.get(), LOCK_MODE) != 0) {
        unlink(fresh);
        return false;
    }
    // Another caller may have replaced the bad file already: its lock file
    // stands, and may be held.
    struct stat now;
    if (lstat(LOCK_PATH, &now) != 0 || now.st_dev != bad.st_dev || now.st_ino != bad.st_ino) {
        unlink(fresh);
        return true;
    }
    if (rename(fresh, LOCK_PATH) != 0) {
        unlink(fresh);
        return false;
    }
    return true;
}

// Opens the lock file, making it if need be.  A lock that anyone else could
// open, or that a link leads elsewhere, would let another user keep every
// change of root's waiting, or let two holders each believe they are alone:
// a link or anything but a regular file is refused, never worked around;
// a file of another owner or another mode is replaced.
Opened open_lock_file(int &fd) noexcept
{
    for (int tries = 0; tries < 4; tries++) {
        fd = open_file(LOCK_PATH, O_RDWR | O_CREAT | O_NOFOLLOW, LOCK_MODE);
        // A read-only root may still hold the file; flock needs no write access.
        if (fd < 0 && errno == EROFS) {
            fd = open_file(LOCK_PATH, O_RDONLY | O_NOFOLLOW);
            if (fd < 0 && errno == ENOENT)
                return Opened::no_lock_possible;
        }
        if (fd < 0)
            // Without the folder there is nothing to lock, and nothing to save.
            return errno == ENOENT ? Opened::no_lock_possible : Opened::refused;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            fd = -1;
            return Opened::refused;
        }
        const bool ours = st.st_uid == geteuid();
        if (ours && (st.st_mode & 07777) == LOCK_MODE)
            return Opened::file;
        if (replace_lock_file(st)) {
            close(fd);
            fd = -1;
            continue;
        }
        // Where no new file can be made (a read-only root), one of ours that
        // no one else could ever open will do.
        if (ours && (st.st_mode & 077) == 0)
            return Opened::file;
        close(fd);
        fd = -1;
        return Opened::refused;
    }
    return Opened::refused;
}

long long now_ns() noexcept
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The file still has the lock's name: a lock on a file removed or replaced
// in the meantime would exclude nobody who opens the name anew.
bool still_linked(int fd) noexcept
{
    struct stat st, named;
    return fstat(fd, &st) == 0 && st.st_nlink > 0 && lstat(LOCK_PATH, &named) == 0 && named.st_dev == st.st_dev &&
           named.st_ino == st.st_ino;
}

} // namespace

ChangeLock::Attempt ChangeLock::try_once() noexcept
{
    if (!mutex_held_)
        mutex_held_ = pthread_mutex_trylock(&process_mutex) == 0;
    if (!mutex_held_)
        return Attempt::wait;
    for (;;) {
        if (fd_ < 0) {
            switch (open_lock_file(fd_)) {
            case Opened::file:
                break;
            case Opened::no_lock_possible:
                return Attempt::unlocked;
            case Opened::refused:
                return Attempt::refused;
            }
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            if (still_linked(fd_))
                return Attempt::held;
            close(fd_);
            fd_ = -1;
            continue;
        }
        if (errno == EINTR)
            continue;
        // A filesystem that keeps no locks cannot keep callers apart.
        return errno == EWOULDBLOCK ? Attempt::wait : Attempt::refused;
    }
}

ChangeLock::ChangeLock(long long wait_ms) noexcept
{
    const long long deadline = now_ns() + wait_ms * 1'000'000LL;
    // flock has no timeout, and a library must not use signals to give it
    // one: try without blocking, sleeping a little longer each time.
    // process_mutex is waited for the same way, within the same bound.
    long pause_ns = 1'000'000;
    for (;;) {
        switch (try_once()) {
        case Attempt::held:
            device_lock_held = true;
            held_fd = fd_;
            return;
        case Attempt::unlocked:
            return;
        case Attempt::refused:
            refusal_ = CROND_E_LOCK;
            return;
        case Attempt::wait:
            break;
        }
        if (now_ns() >= deadline) {
            refusal_ = CROND_E_BUSY;
            return;
        }
        const timespec pause{0, pause_ns};
        nanosleep(&pause, nullptr);
        if (pause_ns < 32'000'000)
            pause_ns *= 2;
    }
}

ChangeLock::~ChangeLock()
{
    if (fd_ >= 0) {
        device_lock_held = false;
        held_fd = -1;
        close(fd_);
    }
    if (mutex_held_)
        pthread_mutex_unlock(&process_mutex);
}

bool change_lock_held() noexcept
{
    return device_lock_held;
}

} // namespace crond
