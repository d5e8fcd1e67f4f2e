// SPDX-License-Identifier: MIT
// What /proc says of a process, read one way for the census and the start.
#ifndef CROND_PROC_FILES_H
#define CROND_PROC_FILES_H

#include <cstddef>
#include <sys/types.h>

namespace crond {

// Room for a process name as the census compares it: up to 127 bytes.
inline constexpr size_t PROCESS_NAME_BYTES = 128;

// The name in the first line of /proc/PID/status, "Name:\tNAME", up to its
// first blank; false when the process is gone or the line holds no name.
bool process_name(long pid, char (&name)[PROCESS_NAME_BYTES]) noexcept;

// The whole of /proc/PID/NAME in BUF, NUL-terminated: its length, or -1
// when it cannot be read or does not fit whole (/proc reports no sizes, so
// it is read to its end).
ssize_t read_proc_text(long pid, const char *name, char *buf, size_t size) noexcept;

template <size_t N> ssize_t read_proc_text(long pid, const char *name, char (&buf)[N]) noexcept
{
    return read_proc_text(pid, name, buf, N);
}

} // namespace crond

#endif
