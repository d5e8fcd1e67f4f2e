// SPDX-License-Identifier: MIT
// The state the device's own programs run in: what the library starts gets
// it, never the caller's.
//
// Whose word is taken.  The state comes from the running cron daemon only
// if that process is root's in every uid (real, effective, saved and
// filesystem: the "Uid:" line of its status) and runs a file that only root
// can change (a regular file owned by root that neither group nor others
// may write, in folders each owned by root and writable by no one else).
// A process of that name that a user started, a setuid program a user
// started, a program a user renamed (prctl(PR_SET_NAME)) is never one.
// Else init's state is taken, else the fixed set.  Whatever the source:
//   - no variable that changes what a program loads or what a shell runs
//     is passed (the dynamic loader's LD_*, the C library's list of those
//     it drops for setuid programs, BASH_ENV, ENV, SHELLOPTS, BASHOPTS,
//     PS4, CDPATH, IFS, bash's exported functions), nor an entry that is
//     no NAME=VALUE;
//   - a PATH entry that is not absolute, or a folder not owned by root or
//     writable by group or others (or inside such a folder), is dropped;
//     with none left, the fixed PATH is used;
//   - a limit that would cut a file the device's programs write (a file
//     size limit below the saved configuration's size) or starve them
//     (fewer than MIN_OPEN_FILES descriptors, a process limit no higher
//     than the processes running) is not carried: the caller's stays.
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
// Fewer descriptors than this and a shell cannot run a pipeline.
inline constexpr uint64_t MIN_OPEN_FILES = 16;

// A resource limit as the kernel's prlimit64 takes it, whatever the width
// of the C library's rlim_t.
struct Limit {
    uint64_t cur, max;
};

struct DeviceState {
    char env_text[ENV_TEXT_BYTES];
    char *env[ENV_ENTRIES_MAX + 1]; // null-terminated, into env_text
    mode_t umask = 022;
    Limit limits[RLIM_NLIMITS];
    bool carried[RLIM_NLIMITS]; // false: the started program keeps the caller's
    char status[4096];          // the last /proc/PID/status read, off the caller's stack
};

// Fills STATE from the running crond that speaks for the device (the first
// found), else from init (/proc/1), else with the fixed set: PATH
// "/sbin:/usr/sbin:/bin:/usr/bin", HOME "/", SHELL "/bin/sh", umask 022,
// and the caller's own limits.
void read_device_state(DeviceState &state) noexcept;

} // namespace crond

#endif
