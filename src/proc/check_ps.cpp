// SPDX-License-Identifier: MIT
// Counting running processes by name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "../device.h"
#include "../io.h"
#include "../text.h"
#include "census.h"
#include "proc_files.h"

namespace crond {
namespace {

inline constexpr char NO_CHECK_NAME[] = "dont_check";

// The handle on PROC_DIR is process-wide, as the census has always had it:
// a scan that cannot open it says so ("Can't open /proc") and counts
// nothing.  It is open only
// while a scan runs, so that nothing is held between calls.
DIR *proc_dir = nullptr;
pthread_mutex_t proc_dir_mutex = PTHREAD_MUTEX_INITIALIZER;

// Holds the census's mutex for one scan.
struct ScanGuard {
    ScanGuard() noexcept { pthread_mutex_lock(&proc_dir_mutex); }
    ~ScanGuard() { pthread_mutex_unlock(&proc_dir_mutex); }
    ScanGuard(const ScanGuard &) = delete;
    ScanGuard &operator=(const ScanGuard &) = delete;
};

// A fork of the caller's waits for another thread's scan to end: a child
// forked mid-scan would keep its handle on /proc for its life (the scan is
// the parent's; nothing in the child ends it), and find the mutex taken
// for ever.  A scan is short, and no scan forks.
void before_fork() noexcept
{
    pthread_mutex_lock(&proc_dir_mutex);
}

void after_fork() noexcept
{
    pthread_mutex_unlock(&proc_dir_mutex);
}

[[gnu::constructor]] void register_fork_handler() noexcept
{
    pthread_atfork(before_fork, after_fork, after_fork);
}

} // namespace

int count_processes(const char *name) noexcept
{
    if (!name)
        return 0;
    if (equal(name, NO_CHECK_NAME))
        return 1;
    ScanGuard guard;
    if (!proc_dir) {
        const int fd = open_file(PROC_DIR, O_RDONLY | O_DIRECTORY);
        proc_dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!proc_dir && fd >= 0)
            close(fd);
    }
    if (!proc_dir) {
        console("Can't open " PROC_ROOT);
        return 0;
    }
    int count = 0;
    while (const dirent *e = readdir(proc_dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        char found[PROCESS_NAME_BYTES];
        if (process_name(std::strtol(e->d_name, nullptr, 10), found) && equal(found, name))
            count++;
    }
    closedir(proc_dir);
    proc_dir = nullptr;
    return count;
}

} // namespace crond
