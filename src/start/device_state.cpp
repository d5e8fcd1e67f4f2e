// SPDX-License-Identifier: MIT
// Where the device's programs get their environment, umask and limits.
//
// crond lives on after the call that restarted it, and every job it runs
// inherits what it was started with: a caller's TZ moves the schedule, its
// SHELL stops every job, its limits reach every job.  So a restarted crond
// gets what the one it replaces had, read from /proc before that one is
// stopped; the same state serves killall and the flash copy.  What is read
// is root's word only if root gave it (device_state.h), and even then
// nothing that would let a planted variable or folder choose the programs
// root runs is handed on: a crond once started in a user's state comes
// back clean from its next restart.
#include "device_state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../device.h"
#include "../io.h"
#include "../proc/proc_files.h"
#include "../text.h"

namespace crond {
namespace {

constexpr uint64_t NO_LIMIT = ~uint64_t{0};

// The text of "\nKEY:" in STATUS, or null.
const char *status_field(const char *status, const char *key) noexcept
{
    const size_t n = std::strlen(key);
    for (const char *p = std::strchr(status, '\n'); p; p = std::strchr(p + 1, '\n')) {
        if (std::strncmp(p + 1, key, n) == 0 && p[1 + n] == ':')
            return p + 2 + n;
    }
    return nullptr;
}

// "Uid:\t0\t0\t0\t0": real, effective, saved and filesystem uid all root's.
bool root_in_every_uid(const char *status) noexcept
{
    const char *p = status_field(status, "Uid");
    if (!p)
        return false;
    for (int i = 0; i < 4; i++) {
        char *end;
        const unsigned long uid = std::strtoul(p, &end, 10);
        if (end == p || uid != DEVICE_UID)
            return false;
        p = end;
    }
    return true;
}

// PATH's folders (all of them, PATH itself too when asked) are root's and
// no one else may write them: otherwise another user could put a file of
// its own where the name leads.  PATH is canonical: no link, no "..".
bool only_root_writes(const char *path, bool self_too) noexcept
{
    char prefix[TEXT_BYTES];
    if (path[0] != '/' || !copy(prefix, path))
        return false;
    const size_t len = std::strlen(prefix);
    for (size_t i = 0; i <= len; i++) {
        if (i == len ? !self_too : prefix[i] != '/')
            continue;
        const size_t end = i == 0 ? 1 : i; // the root folder is "/"
        const char kept = prefix[end];
        prefix[end] = '\0';
        struct stat st;
        const bool ok = stat(prefix, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == DEVICE_UID &&
                        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        prefix[end] = kept;
        if (!ok)
            return false;
    }
    return true;
}

// The canonical name of what DESCRIPTOR is open on: no link in it, so that
// each folder on the way can be judged.
bool name_of(int descriptor, char (&name)[TEXT_BYTES]) noexcept
{
    char link[sizeof PROC_OWN_FD_FMT + INT_CHARS_MAX];
    if (!format(link, PROC_OWN_FD_FMT, descriptor))
        return false;
    const ssize_t n = readlink(link, name, sizeof name - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof name - 1)
        return false;
    name[n] = '\0';
    return name[0] == '/';
}

// Process PID runs a file that only root can change.
bool runs_root_file(long pid) noexcept
{
    char exe[sizeof PROC_FILE_FMT + INT_CHARS_MAX + 8];
    if (!format(exe, PROC_FILE_FMT, pid, PROC_EXE_NAME))
        return false;
    // Opened through the process's own link: the file it runs, even if its
    // name has since been given to another.
    const Descriptor fd(open_file(exe, O_PATH));
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != DEVICE_UID ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    char name[TEXT_BYTES];
    struct stat named;
    // A file removed or replaced since it started has no folders to judge.
    return name_of(fd.get(), name) && stat(name, &named) == 0 && named.st_dev == st.st_dev &&
           named.st_ino == st.st_ino && only_root_writes(name, false);
}

bool unsafe_variable(const char *entry) noexcept
{
    const char *eq = std::strchr(entry, '=');
    if (!eq || eq == entry)
        return true; // no NAME=VALUE: nothing a program should have to read
    const size_t n = static_cast<size_t>(eq - entry);
    for (const char *name : UNSAFE_VARIABLES) {
        if (std::strlen(name) == n && std::strncmp(entry, name, n) == 0)
            return true;
    }
    for (const char *prefix : UNSAFE_VARIABLE_PREFIXES) {
        if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    // An older bash takes any value that starts so for a function.
    return std::strncmp(eq + 1, "() {", 4) == 0;
}

// A PATH folder only root can fill: absolute, and root's all the way up.
bool trusted_folder(const char *dir) noexcept
{
    if (dir[0] != '/')
        return false;
    const Descriptor fd(open_file(dir, O_PATH | O_DIRECTORY));
    char name[TEXT_BYTES];
    return fd.ok() && name_of(fd.get(), name) && only_root_writes(name, true);
}

// Keeps of the PATH entry ENTRY ("PATH=...") the folders only root can
// fill, in place; false when none is left.
bool keep_trusted_folders(char *entry) noexcept
{
    char *out = entry + sizeof "PATH=" - 1;
    const char *in = out;
    bool any = false;
    for (;;) {
        const char *end = std::strchr(in, ':');
        const size_t n = end ? static_cast<size_t>(end - in) : std::strlen(in);
        char dir[TEXT_BYTES];
        if (n > 0 && n < sizeof dir) {
            std::memcpy(dir, in, n);
            dir[n] = '\0';
            if (trusted_folder(dir)) {
                if (any)
                    *out++ = ':';
                std::memcpy(out, dir, n);
                out += n;
                any = true;
            }
        }
        if (!end)
            break;
        in = end + 1;
    }
    *out = '\0';
    return any;
}

// Drops from STATE's environment what no started program may have.
void make_safe(DeviceState &state) noexcept
{
    size_t kept = 0;
    for (size_t i = 0; state.env[i]; i++) {
        char *entry = state.env[i];
        if (unsafe_variable(entry))
            continue;
        if (std::strncmp(entry, "PATH=", 5) == 0 && !keep_trusted_folders(entry))
            entry = const_cast<char *>(FIXED_PATH);
        state.env[kept++] = entry;
    }
    state.env[kept] = nullptr;
}

// The environment of process PID, split into STATE's entries.
bool read_environment(long pid, DeviceState &state) noexcept
{
    const ssize_t len = read_proc_text(pid, PROC_ENVIRON_NAME, state.env_text);
    // The kernel's copy ends each entry with a NUL; the one read_proc_text
    // adds keeps a last entry without it whole.  A process that is ending
    // (a crond that killall has just stopped) shows none at all: an empty
    // environment is no device's, and PATH would be the shell's guess.
    if (len <= 0)
        return false;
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

// The umask in the status read ("Umask:\t0022").
bool read_umask(DeviceState &state) noexcept
{
    const char *p = status_field(state.status, "Umask");
    if (!p)
        return false;
    char *end;
    const unsigned long value = std::strtoul(p, &end, 8);
    if (end == p || value > 0777)
        return false;
    state.umask = static_cast<mode_t>(value);
    return true;
}

// The smallest file size limit that lets the flash copy be whole.
uint64_t size_needed() noexcept
{
    struct stat st;
    return stat(CONFIG_XML_PATH, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 1;
}

// The limits of PID, each carried unless it would cut or starve what the
// device's programs do.
void read_limits(long pid, long processes, DeviceState &state) noexcept
{
    bool known = true;
    for (int r = 0; r < RLIM_NLIMITS && known; r++)
        known = syscall(SYS_prlimit64, pid, r, nullptr, &state.limits[r]) == 0;
    for (int r = 0; r < RLIM_NLIMITS; r++)
        state.carried[r] = known;
    if (!known)
        return;
    const auto below = [&](int r, uint64_t floor) {
        return state.limits[r].cur != NO_LIMIT && state.limits[r].cur < floor;
    };
    if (below(RLIMIT_FSIZE, size_needed()))
        state.carried[RLIMIT_FSIZE] = false;
    if (below(RLIMIT_NOFILE, MIN_OPEN_FILES))
        state.carried[RLIMIT_NOFILE] = false;
    if (below(RLIMIT_NPROC, static_cast<uint64_t>(processes) + 1))
        state.carried[RLIMIT_NPROC] = false;
}

bool read_process(long pid, long processes, DeviceState &state) noexcept
{
    if (!read_environment(pid, state))
        return false;
    if (read_proc_text(pid, PROC_STATUS_NAME, state.status) <= 0 || !read_umask(state))
        state.umask = FIXED_UMASK;
    read_limits(pid, processes, state);
    return true;
}

// The first process called CROND_DAEMON_NAME but this one that speaks for
// the device, or 0; PROCESSES gets how many processes run.
long find_daemon(DeviceState &state, long &processes) noexcept
{
    processes = 0;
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
        processes++;
        if (found)
            continue;
        const long pid = std::strtol(e->d_name, nullptr, 10);
        char name[PROCESS_NAME_BYTES];
        if (pid == self || !process_name(pid, name) || !equal(name, CROND_DAEMON_NAME))
            continue;
        if (read_proc_text(pid, PROC_STATUS_NAME, state.status) > 0 && root_in_every_uid(state.status) &&
            runs_root_file(pid))
            found = pid;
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
    for (bool &c : state.carried)
        c = false;
}

} // namespace

void read_device_state(DeviceState &state) noexcept
{
    long processes = 0;
    const long daemon = find_daemon(state, processes);
    if ((daemon > 0 && read_process(daemon, processes, state)) || read_process(INIT_PID, processes, state)) {
        make_safe(state);
        return;
    }
    use_fixed(state);
}

} // namespace crond
