// SPDX-License-Identifier: MIT
// The caller's descriptors and console, used as a guest: no file of ours
// lands on standard input, output or error of a caller that closed them,
// every descriptor is close-on-exec, and no message of ours can kill the
// caller with SIGPIPE.
#ifndef CROND_IO_H
#define CROND_IO_H

#include <cstddef>
#include <sys/types.h>

namespace crond {

// open(2) and openat(2), close-on-exec, never onto descriptor 0, 1 or 2.
int open_file(const char *path, int flags, mode_t mode = 0) noexcept;
int open_file_at(int dir, const char *path, int flags, mode_t mode = 0) noexcept;

// A pipe with both ends close-on-exec and above descriptor 2.
bool open_pipe(int (&fds)[2]) noexcept;

// Moves FD above descriptor 2 when it landed on one of them, and fills the
// slot it had with /dev/null; a negative FD is passed on.
int above_stdio(int fd) noexcept;

// Reads from FD until SIZE bytes are in or the file ends, through signals:
// the count read, or -1 on an error.
ssize_t read_up_to(int fd, void *buf, size_t size) noexcept;

// Reads exactly SIZE bytes from FD, through signals; false when the file
// ended first or the read failed.
bool read_full(int fd, void *buf, size_t size) noexcept;

// A descriptor the library opened, closed on every way out of the scope
// that holds it.  close() keeps the caller's errno: an early return after a
// failed call reports that call's error, not the close's.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    bool ok() const noexcept { return fd_ >= 0; }
    int get() const noexcept { return fd_; }
    // Gives the descriptor up to the caller, who closes it.
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept;

private:
    int fd_;
};

// Writes TEXT to standard output and flushes it.  A reader that went away
// makes the write fail, never kill the caller: SIGPIPE is blocked in the
// calling thread for the write, and a SIGPIPE the write raised is taken.
void console(const char *text) noexcept;

} // namespace crond

#endif
