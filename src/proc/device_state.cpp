// SPDX-License-Identifier: MIT
// Where the device's programs get their environment, umask and limits.
//
// crond lives on after the call that restarted it, and every job it runs
// inherits what it was started with: a caller's TZ moves the schedule, its
// SHELL stops every job, its limits reach every job.  So a restarted crond
// gets what the one it replaces had, read from /proc before that one is
// stopped; the same state serves killall and the flash copy.
#include "device_state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../device.h"
#include "../io.h"
#include "../text.h"
#include "census.h"

namespace crond {
namespace {

// Reads the whole of /proc/PID/NAME into BUF; the length, or -1 when it
// cannot be read or does not fit.
template <size_t N> ssize_t read_proc_file(long pid, const char *name, char (&buf)[N]) noexcept
{
    char path[sizeof PROC_FILE_FMT + INT_CHARS_MAX + 16];
    if (!format(path, PROC_FILE_FMT, pid, name))
        return -1;
    const int fd = open_file(path, O_RDONLY);
    if (fd < 0)
        return -1;
    size_t got = 0;
    bool ok = true;
    for (;;) {
        if (got == N) {
            ok = false; // too long to hold whole
            break;
        }
        const ssize_t n = read(fd, buf + got, N - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return ok ? static_cast<ssize_t>(got) : -1;
}

// The environment of process PID, split into STATE's entries.
bool read_environment(long pid, DeviceState &state) noexcept
{
    const ssize_t len = read_proc_file(pid, PROC_ENVIRON_NAME, state.env_text);
    // The kernel's copy ends each entry with a NUL; room for one more keeps
    // a last entry without it whole.  A process that is ending (a crond
    // that killall has just stopped) shows none at all: an empty
    // environment is no device's, and PATH would be the shell's guess.
    if (len <= 0 || static_cast<size_t>(len) >= sizeof state.env_text)
        return false;
    state.env_text[len] = '\0';
    size_t n = 0;
    for (char *p = state.env_text; p < state.env_text + len; p += std::strlen(p) + 1) {
        if (!*p)
            continue;
        if (n == ENV_ENTRIES_MAX)
            return false;
        state.env[n++] = p;
    }
    state.env[n] = nullptr;
    return true;
}

// The umask in /proc/PID/status ("Umask:\t0022").
bool read_umask(long pid, DeviceState &state) noexcept
{
    const ssize_t len = read_proc_file(pid, PROC_STATUS_NAME, state.status);
    if (len <= 0 || static_cast<size_t>(len) >= sizeof state.status)
        return false;
    state.status[len] = '\0';
    const char *line = std::strstr(state.status, "\nUmask:");
    if (!line)
        return false;
    char *end;
    const unsigned long value = std::strtoul(line + sizeof "\nUmask:" - 1, &end, 8);
    if (end == line + sizeof "\nUmask:" - 1 || value > 0777)
        return false;
    state.umask = static_cast<mode_t>(value);
    return true;
}

bool read_limits(long pid, DeviceState &state) noexcept
{
    for (int r = 0; r < RLIM_NLIMITS; r++) {
        if (syscall(SYS_prlimit64, pid, r, nullptr, &state.limits[r]) != 0)
            return false;
    }
    return true;
}

bool read_process(long pid, DeviceState &state) noexcept
{
    if (!read_environment(pid, state))
        return false;
    if (!read_umask(pid, state))
        state.umask = FIXED_UMASK;
    state.limits_known = read_limits(pid, state);
    return true;
}

// The first process called CROND_DAEMON_NAME but this one.
long find_daemon() noexcept
{
    const int fd = open_file(PROC_DIR, O_RDONLY | O_DIRECTORY);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    const long self = getpid();
    long found = 0;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const long pid = std::strtol(e->d_name, nullptr, 10);
        char name[PROCESS_NAME_BYTES];
        if (pid != self && process_name(pid, name) && equal(name, CROND_DAEMON_NAME)) {
            found = pid;
            break;
        }
    }
    closedir(d);
    return found;
}

void use_fixed(DeviceState &state) noexcept
{
    size_t n = 0, used = 0;
    for (const char *entry : FIXED_ENVIRONMENT) {
        char *to = state.env_text + used;
        // The fixed entries are far smaller than the buffer.
        (void)copy_into(to, sizeof state.env_text - used, entry);
        used += std::strlen(entry) + 1;
        state.env[n++] = to;
    }
    state.env[n] = nullptr;
    state.umask = FIXED_UMASK;
    state.limits_known = false;
}

} // namespace

void read_device_state(DeviceState &state) noexcept
{
    const long daemon = find_daemon();
    if (daemon > 0 && read_process(daemon, state))
        return;
    if (read_process(INIT_PID, state))
        return;
    use_fixed(state);
}

} // namespace crond
