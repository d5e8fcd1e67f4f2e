// Counting running processes by name.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <pthread.h>

#include "../device.h"
#include "../text.h"
#include "census.h"

namespace crond {
namespace {

inline constexpr char PROC_PATH[] = "/proc";
inline constexpr char NO_CHECK_NAME[] = "dont_check";

// The handle on /proc is process-wide, as the census has always had it: a
// scan that cannot open /proc says so and counts nothing.  It is open only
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

// The name in the first line of /proc/PID/status, "Name:\tNAME", up to its
// first blank; false when the process is gone or the line holds no name.
bool process_name(long pid, char (&name)[128]) noexcept
{
    char path[sizeof "/proc//status" + INT_CHARS_MAX];
    if (!format(path, "/proc/%ld/status", pid))
        return false;
    FILE *f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && std::sscanf(line, "Name: %127s", name) == 1;
}

} // namespace

int count_processes(const char *name) noexcept
{
    if (!name)
        return 0;
    if (equal(name, NO_CHECK_NAME))
        return 1;
    ScanGuard guard;
    if (!proc_dir)
        proc_dir = opendir(PROC_PATH);
    if (!proc_dir) {
        std::fputs("Can't open /proc", stdout);
        std::fflush(stdout);
        return 0;
    }
    int count = 0;
    while (const dirent *e = readdir(proc_dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        char found[128];
        if (process_name(std::strtol(e->d_name, nullptr, 10), found) && equal(found, name))
            count++;
    }
    closedir(proc_dir);
    proc_dir = nullptr;
    return count;
}

} // namespace crond
