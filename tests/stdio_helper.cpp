// SPDX-License-Identifier: MIT
// stdio_helper REPORT: a caller that closed descriptors 0, 1 and 2 loads the
// configuration, changes and saves it again and again, while another thread
// writes to descriptors 1 and 2 as the caller's own stray output would, and
// looks at what they are.  Exits 0 when no descriptor the stand-in opened
// was 0, 1 or 2, or lacked close-on-exec; 1 when one was, 2 when a call
// failed.  REPORT says what was found.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <unistd.h>

#include <xmldbc.h>

namespace {

std::mutex lock;
std::string found;

void note(const std::string &what)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (found.find(what) == std::string::npos)
        found += what + "\n";
}

// The process's descriptors, read through one handle opened before 0, 1
// and 2 are closed: the checks themselves open nothing that could land
// there.
DIR *fd_dir;

std::set<int> open_descriptors()
{
    std::set<int> fds;
    rewinddir(fd_dir);
    while (const dirent *e = readdir(fd_dir))
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(fd_dir))
            fds.insert(std::atoi(e->d_name));
    return fds;
}

// Each of 0, 1 and 2 is closed or /dev/null; each descriptor opened since
// the start is close-on-exec.
void check(const char *step, const std::set<int> &before)
{
    for (int fd = 0; fd <= 2; fd++) {
        char target[256];
// GCC 12 at -O2 and above takes the literal's copy into the new string for
// an overlap (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
#pragma GCC diagnostic pop
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n < 0)
            continue;
        target[n] = '\0';
        if (std::strcmp(target, "/dev/null") != 0)
            note(std::string(step) + ": descriptor " + std::to_string(fd) + " is " + target);
    }
    for (int fd : open_descriptors()) {
        if (before.count(fd))
            continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            note(std::string(step) + ": descriptor " + std::to_string(fd) + " is not close-on-exec");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    fd_dir = opendir("/proc/self/fd");
    if (!fd_dir)
        return 2;
    const std::set<int> before = open_descriptors();
    close(0);
    close(1);
    close(2);
    std::atomic<bool> done{false};
    std::thread stray([&] {
        while (!done.load()) {
            (void)!write(1, "stray write\n", 12);
            (void)!write(2, "stray write\n", 12);
            check("during a call", before);
        }
    });
    int failed = 0;
    for (int i = 1; i <= 100; i++) {
        const std::string value = std::to_string(i);
        failed |= xml_set_str("/a", value.c_str()) != 0 || xml_write_file("/etc/NAS_CFG/config.xml") != 0;
        failed |= xml_get_int("/a") != i;
    }
    done = true;
    stray.join();
    check("after the calls", before);
    std::printf("stray output\n");
    std::fflush(stdout);
    std::fprintf(stderr, "stray message\n");
    if (failed)
        note("a call failed");
    closedir(fd_dir);
    if (FILE *r = std::fopen(argv[1], "we")) {
        std::fputs(found.c_str(), r);
        std::fclose(r);
    }
    return failed ? 2 : found.empty() ? 0 : 1;
}
