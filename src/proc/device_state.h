// SPDX-License-Identifier: MIT
// The state the device's own programs run in, read from the running cron
// daemon: what the library starts gets it, never the caller's.
#ifndef CROND_DEVICE_STATE_H
#define CROND_DEVICE_STATE_H

#include <cstddef>
#include <cstdint>
#include <sys/resource.h>
#include <sys/types.h>

namespace crond {

// Room for the environment: busybox's and a firmware init's are a few
// hundred bytes.  One that does not fit is not cut: the next source is used.
inline constexpr size_t ENV_TEXT_BYTES = 8192;
inline constexpr size_t ENV_ENTRIES_MAX = 255;

// A resource limit as the kernel's prlimit64 takes it, whatever the width
// of the C library's rlim_t.
struct Limit {
    uint64_t cur, max;
};

struct DeviceState {
    char env_text[ENV_TEXT_BYTES];
    char *env[ENV_ENTRIES_MAX + 1]; // null-terminated, into env_text
    mode_t umask = 022;
    bool limits_known = false;
    Limit limits[RLIM_NLIMITS];
    char status[4096]; // the last /proc/PID/status read, off the caller's stack
};

// Fills STATE from the running crond (the first found), else from init
// (/proc/1), else with the fixed set: PATH "/sbin:/usr/sbin:/bin:/usr/bin",
// HOME "/", SHELL "/bin/sh", umask 022, and the caller's own limits.
void read_device_state(DeviceState &state) noexcept;

} // namespace crond

#endif
