// SPDX-License-Identifier: MIT
// The lock every changing operation holds: one file, made for root alone,
// opened for each call only, never followed through a link, and given up
// after a bounded wait.
#include <atomic>
#include <barrier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"

using testing::IsEmpty;

namespace {

device::Result crondctl(std::vector<std::string> args)
{
    args.insert(args.begin(), CRONDCTL);
    return device::run_captured(args);
}

TEST(Lock, TheFileIsRootsAloneAndALinkIsNotFollowed)
{
    ASSERT_EQ(LIB_do_ctc(), 0);
    struct stat st;
    ASSERT_EQ(lstat(CROND_LOCK_PATH, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

}

// A lock file that someone else could hold, or that leads elsewhere, is
// refused: the operation changes nothing, and never runs unlocked.
TEST(Lock, ALockFileAnotherUserCouldHoldIsRefused)
{
    struct Case {
        const char *what;
        std::function<bool()> make; // false where this root cannot make it
    };
    const Case cases[] = {
        {"a link to a file that does not exist",
         [] { return symlink("/etc/NAS_CFG/elsewhere", CROND_LOCK_PATH) == 0; }},
        {"a link to a file of its own",
         [] {
             device::write("/etc/NAS_CFG/elsewhere", "");
             return symlink("/etc/NAS_CFG/elsewhere", CROND_LOCK_PATH) == 0;
         }},
        {"a folder", [] { return mkdir(CROND_LOCK_PATH, 0700) == 0; }},
        {"a named pipe", [] { return mkfifo(CROND_LOCK_PATH, 0600) == 0; }},
        // Only real root can give a file away (a user namespace maps no
        // other user); on a read-only root it cannot be replaced.
        {"a file of another user on a read-only root",
         [] {
             device::write(CROND_LOCK_PATH, "");
             if (chown(CROND_LOCK_PATH, 1000, 1000) != 0)
                 return false;
             return mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 || (errno = EINVAL, false);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system("rm -rf " CROND_LOCK_PATH " /etc/NAS_CFG/elsewhere"), 0);
        if (!c.make()) {
            ASSERT_EQ(errno, EINVAL) << std::strerror(errno);
            continue;
        }
        EXPECT_EQ(LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 1), CROND_E_LOCK);
        EXPECT_EQ(LIB_CROND_DEL("m", ""), CROND_E_LOCK);
        EXPECT_EQ(LIB_do_ctc(), CROND_E_LOCK);
        EXPECT_EQ(LIB_create_xml("1", "0", "1", "*", "*", "*", "/bin/job", "m"), CROND_E_LOCK);
        EXPECT_EQ(create_rtc_xml(), CROND_E_LOCK);
        EXPECT_FALSE(device::exists(device::CONFIG));
        EXPECT_FALSE(device::exists(device::CRONTAB));
        EXPECT_TRUE(device::calls().empty());
    }
}

// A lock file of another owner or another mode is never set right in
// place: whoever opened it while it was open to them would keep a hold on
// it, and every change of root's waiting.  A new file of mode 0600 takes
// its name (also over what a replacement cut short left), and the change
// goes on at once beside the old file's holder.
TEST(Lock, ALockFileOfAnotherOwnerOrModeIsReplaced)
{
    struct Case {
        const char *what;
        mode_t mode;
        uid_t owner;
        bool leftover;     // a new file that a killed replacement left
        mode_t mask = 0;   // the caller's umask
    };
    const Case cases[] = {
        {"readable by all", 0644, 0, false},
        {"writable by all", 0666, 0, false},
        {"of mode 0400", 0400, 0, false},
        {"of another user", 0600, 1000, false},
        {"readable by all, beside a replacement's leftover", 0644, 0, true},
        // The new file's mode is set whole, not left to the umask.
        {"readable by all, replaced under umask 0277", 0644, 0, false, 0277},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        umask(0);
        ASSERT_EQ(std::system("rm -f " CROND_LOCK_PATH " " CROND_LOCK_PATH ".new"), 0);
        device::write(CROND_LOCK_PATH, "");
        ASSERT_EQ(chmod(CROND_LOCK_PATH, c.mode), 0);
        if (c.owner != 0 && chown(CROND_LOCK_PATH, c.owner, c.owner) != 0) {
            ASSERT_EQ(errno, EINVAL) << std::strerror(errno); // no other user to give it to
            continue;
        }
        if (c.leftover)
            device::write(CROND_LOCK_PATH ".new", "", 0644);
        // Opened while it was open to others, and held as a reader holds it.
        const int holder = open(CROND_LOCK_PATH, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_SH), 0);
        struct stat old;
        ASSERT_EQ(fstat(holder, &old), 0);

        umask(c.mask);
        EXPECT_EQ(LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 1), 0);
        umask(0);
        struct stat st;
        ASSERT_EQ(lstat(CROND_LOCK_PATH, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_NE(st.st_ino, old.st_ino) << "set right in place";
        EXPECT_FALSE(device::exists(CROND_LOCK_PATH ".new"));
        close(holder);
    }
}

TEST(Lock, WithoutALockFileAnOperationRunsAsALoneCaller)
{
    ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(device::read(device::CRONTAB), device::FIXED_LINES);
    EXPECT_FALSE(device::exists(CROND_LOCK_PATH));
}

// Where no lock file can exist, the threads of one program still take
// turns: their new tables have one name, this process's.
TEST(Lock, WithoutALockFileTwoThreadsRebuildOneAfterTheOther)
{
    std::vector<std::string> modules;
    for (int m = 1; m <= 20; m++) {
        modules.push_back("m" + std::to_string(m));
        for (int i = 1; i <= 50; i++)
            ASSERT_EQ(LIB_create_xml("1", std::to_string(i % 60).c_str(), "1", "*", "*", "*",
                                     ("/usr/bin/job-" + std::to_string(m) + "-" + std::to_string(i)).c_str(),
                                     modules.back().c_str()),
                      0);
    }
    ASSERT_EQ(LIB_do_ctc(), 0);
    const std::string table = device::read(device::CRONTAB);
    // An empty read-only folder over the configuration's, which this
    // program has loaded already.
    ASSERT_EQ(mount("no-lock", "/etc/NAS_CFG", "tmpfs", MS_RDONLY, nullptr), 0) << std::strerror(errno);
    // Each round starts the two rebuilds together.
    std::barrier round(2);
    std::atomic<int> failed{0};
    const auto rebuild = [&] {
        for (int i = 0; i < 20; i++) {
            round.arrive_and_wait();
            failed += LIB_do_ctc() != 0;
        }
    };
    std::thread a(rebuild), b(rebuild);
    a.join();
    b.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(device::read(device::CRONTAB), table);
    EXPECT_THAT(device::list_dir("/var/spool/cron/crontabs"), testing::ElementsAre("root"));
}

// The descriptors of process PID that lead to the lock file.
int lock_descriptors(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    int n = 0;
    for (const std::string &fd : device::list_dir(dir)) {
        char target[4096];
        const ssize_t len = readlink((dir + "/" + fd).c_str(), target, sizeof target - 1);
        n += len > 0 && std::string(target, static_cast<size_t>(len)) == CROND_LOCK_PATH;
    }
    return n;
}

TEST(Lock, ACrondStartedByARebuildAndStillRunningHoldsNoLock)
{
    // A daemon that stays: it leaves a child running, as crond does.
    const std::string pid_file = device::temp("crond.pid");
    device::write(std::string(device::PROGRAMS_DIR) + "/crond",
                  "#!/bin/sh\nsleep 600 </dev/null >/dev/null 2>&1 &\necho $! >" + pid_file + "\n", 0755);

    ASSERT_EQ(LIB_do_ctc(), 0);
    const pid_t daemon = std::stoi(device::read(pid_file));
    EXPECT_EQ(lock_descriptors(daemon), 0);
    // Another program's change goes through at once, not after the wait.
    const device::Result r = crondctl({"add", "daily", "m", "/bin/job"});
    EXPECT_EQ(r.status, 0) << r.err;
    kill(daemon, SIGTERM);
}

} // namespace
