// SPDX-License-Identifier: MIT
// The process census.
#ifndef CROND_CENSUS_H
#define CROND_CENSUS_H

#include <cstddef>

namespace crond {

// Room for a process name as the census compares it: up to 127 bytes.
inline constexpr size_t PROCESS_NAME_BYTES = 128;

// check_ps: the number of running processes called NAME.
int count_processes(const char *name) noexcept;

// The name in the first line of /proc/PID/status, "Name:\tNAME", up to its
// first blank; false when the process is gone or the line holds no name.
bool process_name(long pid, char (&name)[PROCESS_NAME_BYTES]) noexcept;

} // namespace crond

#endif
