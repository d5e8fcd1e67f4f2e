// SPDX-License-Identifier: MIT
// The caller's descriptors and console, used as a guest: no file of ours
// lands on standard input, output or error of a caller that closed them,
// every descriptor is close-on-exec, and no message of ours can kill the
// caller with SIGPIPE.
#ifndef CROND_IO_H
#define CROND_IO_H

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

// Writes TEXT to standard output and flushes it.  A reader that went away
// makes the write fail, never kill the caller: SIGPIPE is blocked in the
// calling thread for the write, and a SIGPIPE the write raised is taken.
void console(const char *text) noexcept;

} // namespace crond

#endif
