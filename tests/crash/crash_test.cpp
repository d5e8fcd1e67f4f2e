// SPDX-License-Identifier: MIT
// Device programs killed in the middle of a job command or a rebuild, at
// every file operation and shell command in turn and at random moments.
// Whatever the moment, the configuration still loads, root's crontab is the
// table before the call or the one after it, byte for byte, nothing is left
// locked, and the next call in a fresh process does all its steps and leaves
// crontab, saved file and flash copy in agreement.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"

namespace {

const char *const DEVICE_DIRS[] = {"/etc/NAS_CFG", "/var/spool/cron/crontabs", "/usr/local/config",
                                   "/usr/local/modules/files"};

// Every file of the device folders, by path.
using Files = std::map<std::string, std::string>;

Files device_files()
{
    Files files;
    for (const char *dir : DEVICE_DIRS)
        for (const std::string &name : device::list_dir(dir))
            files[std::string(dir) + "/" + name] = device::read(std::string(dir) + "/" + name);
    return files;
}

void restore(const Files &files)
{
    for (const char *dir : DEVICE_DIRS)
        ASSERT_EQ(std::system(("rm -rf " + std::string(dir) + "/* " + dir + "/.[!.]*").c_str()), 0);
    for (const auto &[path, data] : files)
        device::write(path, data, 0600);
}

struct WorkerRun {
    int status;  // the worker's exit status, 128 + 9 when killed
    int result;  // the operation's result
    int calls;   // the calls the shim counted
};

WorkerRun worker(const std::string &op, int kill_at = 0)
{
    const device::Result r = device::run_captured({device::helper("crash_worker"), op, std::to_string(kill_at)});
    WorkerRun run{r.status, 1, 0};
    std::istringstream(r.out) >> run.result >> run.calls;
    return run;
}

class Crash : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        device::write(device::FRAGMENT, "# static\n0 1 * * * /usr/sbin/static.sh\n");
        ASSERT_EQ(worker("setup").result, 0);
        // A table older than the schedule, so that a rebuild changes it.
        device::write(device::CRONTAB, "0 1 * * * /usr/sbin/static.sh\n" + device::FIXED_LINES, 0600);
        start_ = device_files();
        before_ = device::read(device::CRONTAB);
        const WorkerRun clean = worker(GetParam());
        ASSERT_EQ(clean.result, 0);
        calls_ = clean.calls;
        ASSERT_GT(calls_, 0);
        after_ = device::read(device::CRONTAB);
        ASSERT_NE(after_, before_);
    }

    // What a kill left behind, and the call after it.
    void expect_recovered()
    {
        EXPECT_EQ(device::run({device::helper("dbtool"), "int", "/system_mgr/crond/list/name#"}), 0)
            << "the configuration loads";
        const std::string table = device::read(device::CRONTAB);
        EXPECT_TRUE(table == before_ || table == after_) << "a crontab that is neither before nor after:\n"
                                                        << table;
        // Free at once, or as soon as the device programs the dead call
        // started have ended.
        const int fd = open(CROND_LOCK_PATH, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            bool had = false;
            for (int i = 0; i < 200 && !had; i++) {
                had = flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (!had)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(had) << "the lock is free";
            close(fd);
        }

        const WorkerRun next = worker("next");
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.result, 0) << "the call after the crash does all its steps";
        EXPECT_EQ(device::run({CRONDCTL, "crontab", "--check"}), 0) << "the crontab holds the saved schedule";
        EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG));
        EXPECT_THAT(device::list_dir("/var/spool/cron/crontabs"), testing::ElementsAre("root"));
        for (const std::string &name : device::list_dir("/etc/NAS_CFG"))
            EXPECT_THAT(name, testing::AnyOf("config.xml", ".crond_schedule.lock"))
                << "left behind in /etc/NAS_CFG";
    }

    Files start_;
    std::string before_, after_;
    int calls_ = 0;
};

TEST_P(Crash, AtEachFileOperationAndShellCommand)
{
    for (int n = 1; n <= calls_; n++) {
        SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(calls_));
        restore(start_);
        ASSERT_EQ(worker(GetParam(), n).status, 128 + SIGKILL);
        expect_recovered();
        if (HasFailure())
            return;
    }
}

TEST_P(Crash, AtRandomMoments)
{
    // Long enough to reach the last steps: the time of a whole call.
    restore(start_);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(worker(GetParam()).result, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

    std::mt19937 random(static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed()));
    std::uniform_int_distribution<long> delay(0, span.count());
    for (int i = 0; i < 40; i++) {
        const long us = delay(random);
        SCOPED_TRACE("killed after " + std::to_string(us) + " us");
        restore(start_);
        device::Process p({device::helper("crash_worker"), GetParam()});
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        if (p.pid() > 0)
            kill(p.pid(), SIGKILL);
        // Killed early enough, the worker never made its output files
        // (under qemu-user, posix_spawn returns before the child opens
        // them): only its end matters here.
        try {
            p.wait();
        } catch (const std::exception &) {
        }
        expect_recovered();
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, Crash, testing::Values("add", "del", "delall", "ctc"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
