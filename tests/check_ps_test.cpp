// SPDX-License-Identifier: MIT
// check_ps inside the device root's own PID namespace, where the running
// processes are the test's and those it starts.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <string_view>
#include <thread>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"

extern char **environ;

namespace {

// Processes started for one test, stopped (by their ids) when it ends.
class Processes {
public:
    ~Processes()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts PROGRAM (a copy of sleep under that name when it is a path).
    void start(const std::string &program)
    {
        std::string path = "/bin/sleep";
        if (program.find('/') != std::string::npos) {
            ASSERT_EQ(device::run({"cp", "/bin/sleep", program}), 0);
            path = program;
        }
        char arg0[] = "sleeper", arg1[] = "60";
        char *argv[] = {arg0, arg1, nullptr};
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        pids_.push_back(pid);
        // Under emulation the spawn may return before the exec: wait until
        // the kernel names the process after its program.
        const std::string name = program.substr(program.rfind('/') + 1).substr(0, 15);
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        for (int i = 0; i < 500 && device::read(status).rfind("Name:\t" + name + "\n", 0) != 0; i++)
            usleep(10000);
    }

private:
    std::vector<pid_t> pids_;
};

TEST(CheckPs, TheMarkerNameCountsAsOneRunningProcess)
{
    EXPECT_EQ(check_ps("dont_check"), 1);
    EXPECT_EQ(check_ps("dont_chec"), 0);
    EXPECT_EQ(check_ps(nullptr), 0);
}

TEST(CheckPs, CountsEveryProcessOfTheNameAndOnlyThose)
{
    EXPECT_EQ(check_ps("sleep"), 0);
    Processes p;
    for (int i = 0; i < 3; i++)
        p.start("sleep");
    EXPECT_EQ(check_ps("sleep"), 3);
    EXPECT_EQ(check_ps("slee"), 0);
    EXPECT_EQ(check_ps("Sleep"), 0);
    EXPECT_EQ(check_ps("sleeper"), 0) << "the name is the program's, not argv[0]";
}

TEST(CheckPs, TheCallerCountsOnceAndSelfIsSkipped)
{
    ASSERT_EQ(prctl(PR_SET_NAME, "census-self"), 0);
    // /proc/self and /proc/thread-self lead to this process too; they must
    // not count it again.
    EXPECT_EQ(check_ps("census-self"), 1);
}

TEST(CheckPs, NamesAreComparedAsTheKernelKeepsThem)
{
    Processes p;
    p.start(device::temp("a_very_long_program_name"));
    p.start(device::temp("two words"));
    EXPECT_EQ(check_ps("a_very_long_pro"), 1);
    EXPECT_EQ(check_ps("a_very_long_program_name"), 0);
    EXPECT_EQ(check_ps("two"), 1);
    EXPECT_EQ(check_ps("two words"), 0);
}

TEST(CheckPs, AnUnopenableProcSaysSoAndTheNextScanWorks)
{
    ASSERT_EQ(prctl(PR_SET_NAME, "census-self"), 0);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    testing::internal::CaptureStdout();
    rlimit none = {0, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0); // no descriptor left for /proc
    const int r = check_ps("census-self");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open /proc");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(check_ps("census-self"), 1);
}

TEST(CheckPs, AnEmptyProcCountsNothing)
{
    ASSERT_EQ(prctl(PR_SET_NAME, "census-self"), 0);
    ASSERT_EQ(check_ps("census-self"), 1);
    ASSERT_EQ(mount("none", "/proc", "tmpfs", 0, nullptr), 0);
    const int sleepers = check_ps("census-self");
    const int marker = check_ps("dont_check");
    // The leak checker of the sanitized build reads /proc at exit.
    ASSERT_EQ(umount("/proc"), 0);
    EXPECT_EQ(sleepers, 0);
    EXPECT_EQ(marker, 1);
}

// The scan's handle on /proc, and each file of a process it reads, is open
// only while it runs: between calls the caller, and a child it forks, hold
// nothing of the census's, and a daemon that counts for years runs out of
// no descriptors.  The same for the files of /proc a restart reads.
TEST(CheckPs, NothingIsHeldOpenBetweenScans)
{
    const auto handles = [] {
        std::vector<std::string> open;
        for (const std::string &fd : device::list_dir("/proc/self/fd")) {
            char target[256];
            const ssize_t len = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
            if (len > 0)
                open.push_back(fd + " " + std::string(target, static_cast<size_t>(len)));
        }
        return open;
    };
    // list_dir's own descriptor, gone when it returns, is not among them.
    const std::vector<std::string> before = handles();
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(check_ps("sleeper"), 0);
        EXPECT_EQ(handles(), before) << "after scan " << i + 1;
    }
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(handles(), before) << "after a restart";
}

// A child forked while another thread counts holds nothing of that scan:
// the scan's handle on /proc is the parent's, and the child never ends it.
TEST(CheckPs, AChildForkedDuringACountHoldsNoHandleOfIt)
{
    std::atomic<bool> stop{false};
    std::atomic<int> scans{0};
    std::thread counter([&] {
        while (!stop) {
            check_ps("sleeper");
            scans++;
        }
    });
    int children = 0, holding = 0;
    for (; children < 200; children++) {
        const pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls in the child of a threaded program.
            char link[32], target[16];
            for (int fd = 0; fd < 64; fd++) {
                std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                const ssize_t n = readlink(link, target, sizeof target);
                if (n == 5 && std::string_view(target, 5) == "/proc")
                    _exit(1);
            }
            _exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        holding += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    stop = true;
    counter.join();
    EXPECT_GT(scans, 0);
    EXPECT_EQ(holding, 0) << "of " << children << " children forked during " << scans << " counts";
}

} // namespace
