// SPDX-License-Identifier: MIT
// The processes between the caller and the programs the library starts:
// while a command runs they hold nothing of the caller's (its change lock
// least of all) and the caller's own descriptors of the library's are
// close-on-exec; the shell itself starts with no signal of the caller's
// blocked or ignored; and once a command is done nothing is left behind,
// also when a signal of the caller's cuts the library's waits short.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"
#include "steps/cut_short.h"

namespace {

constexpr char ANCESTORS[] = "/run/device-programs/ancestors";

// A device program that writes down, for each process between the caller
// and itself, that process's open descriptors: "PID LEVEL FD TARGET", the
// program's parent at level 1.
void record_ancestors(const char *program)
{
    const std::string script = "#!/bin/sh\n"
                               "level=1 p=$PPID\n"
                               "while [ \"$p\" -gt 1 ] && [ \"$p\" != " + std::to_string(getpid()) + " ]; do\n"
                               "  for fd in /proc/$p/fd/*; do\n"
                               "    echo \"$p $level ${fd##*/} $(readlink $fd)\"\n"
                               "  done >>/run/device-programs/walk.$$\n"
                               "  p=$(sed 's/.*) . //; s/ .*//' /proc/$p/stat) level=$((level + 1))\n"
                               "done\n"
                               "echo \"$p\" >>/run/device-programs/walk.$$\n"
                               "mv /run/device-programs/walk.$$ " + ANCESTORS + ".$$\n"
                               // then the device's own, which the flash copy needs made
                               "PATH=${PATH#*:} exec " + program + " \"$@\"\n";
    device::write(std::string(device::PROGRAMS_DIR) + "/" + program, script, 0755);
}

struct Ancestor {
    int level;
    std::set<std::string> descriptors; // "FD TARGET"
};

// What each program found, by program: its ancestors by process id, and
// the process its walk ended at.
struct Found {
    std::map<pid_t, Ancestor> ancestors;
    pid_t end = 0;
};

std::vector<Found> found()
{
    std::vector<Found> all;
    for (const std::string &name : device::list_dir("/run/device-programs")) {
        if (name.rfind("ancestors.", 0) != 0)
            continue;
        Found f;
        std::istringstream in(device::read("/run/device-programs/" + name));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            pid_t pid;
            int level;
            std::string fd, target;
            words >> pid;
            if (!(words >> level)) {
                f.end = pid;
                continue;
            }
            words >> fd >> target;
            f.ancestors[pid].level = level;
            f.ancestors[pid].descriptors.insert(fd + " " + target);
        }
        all.push_back(f);
    }
    return all;
}

TEST(StartedPrograms, TheirParentsHoldNoDescriptorOfTheCaller)
{
    // A descriptor without close-on-exec, as a caller may keep one.
    const int fd = open("/etc/NAS_CFG/usb-disk.db", O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 9), 9);
    record_ancestors("killall");
    record_ancestors("crond");
    record_ancestors("access_mtd");

    ASSERT_EQ(LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 1), 0);
    const std::vector<Found> programs = found();
    ASSERT_EQ(programs.size(), 3u) << "killall, crond and the flash copy each wrote what they found";
    const bool native = device::emulator().empty();
    for (const Found &f : programs) {
        EXPECT_EQ(f.end, getpid()) << "the walk ends at the caller";
        ASSERT_FALSE(f.ancestors.empty());
        int deepest = 0;
        for (const auto &[pid, a] : f.ancestors)
            deepest = std::max(deepest, a.level);
        for (const auto &[pid, a] : f.ancestors) {
            SCOPED_TRACE("the program's ancestor at level " + std::to_string(a.level));
            std::string all;
            for (const std::string &d : a.descriptors) {
                all += d + "\n";
                EXPECT_EQ(d.find(CROND_LOCK_PATH), std::string::npos) << "the change lock is held";
                EXPECT_EQ(d.find("usb-disk.db"), std::string::npos) << "the caller's descriptor 9 is held";
            }
            if (!native)
                continue; // an emulator's process keeps descriptors of its own
            if (a.level == deepest) {
                // The child between: only the pipe its status goes up.
                ASSERT_EQ(a.descriptors.size(), 1u) << all;
                EXPECT_THAT(*a.descriptors.begin(), testing::MatchesRegex("[0-9]+ pipe:\\[[0-9]+\\]")) << all;
            } else {
                EXPECT_EQ(a.descriptors, (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}))
                    << all;
            }
        }
    }
    close(9);
    close(fd);
}

// Every descriptor the library holds while a command runs is close-on-exec:
// a program that another thread of the caller starts meanwhile must not
// keep the change lock, or a file of the device's, for as long as it runs.
TEST(StartedPrograms, TheLibrarysDescriptorsAreCloseOnExecWhileACommandRuns)
{
    const std::string seen = "/run/device-programs/caller-fds";
    const std::string caller = "/proc/" + std::to_string(getpid());
    device::write(std::string(device::PROGRAMS_DIR) + "/crond",
                  "#!/bin/sh\n"
                  "for fd in " + caller + "/fd/*; do\n"
                  "  n=${fd##*/}\n"
                  "  echo \"$n $(readlink $fd) $(sed -n 's/^flags:[[:space:]]*//p' " + caller + "/fdinfo/$n)\"\n"
                  "done >" + seen + ".new\n"
                  "mv " + seen + ".new " + seen + "\n",
                  0755);
    // Also in a caller that closed 0-2: the library's files are moved up
    // out of those slots, and stay close-on-exec there.
    for (const bool standard_closed : {false, true}) {
        SCOPED_TRACE(standard_closed ? "descriptors 0-2 closed" : "descriptors 0-2 open");
        int saved[3];
        for (int fd = 0; fd <= 2; fd++) {
            saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
            ASSERT_GE(saved[fd], 0);
            if (standard_closed)
                close(fd);
        }
        const int r = LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 1);
        for (int fd = 0; fd <= 2; fd++) {
            dup2(saved[fd], fd);
            close(saved[fd]);
        }
        ASSERT_EQ(r, 0);
        std::istringstream in(device::read(seen));
        unlink(seen.c_str());
        int library = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            int fd;
            std::string target, flags;
            words >> fd >> target >> flags;
            const bool device_file = target.rfind("/etc/", 0) == 0 || target.rfind("/var/spool/cron", 0) == 0 ||
                                     target.rfind("/usr/local/", 0) == 0 || target.rfind("/proc", 0) == 0;
            if (fd <= 2 || !device_file)
                continue;
            library += target == CROND_LOCK_PATH;
            EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << line;
        }
        EXPECT_EQ(library, 1) << "the change lock is held while crond restarts";
    }
}

// The shell itself starts in the device's state: dash, the development
// host's /bin/sh, clears the signal mask it was started with before it
// runs a program, busybox's ash (the device's) keeps it and hands it on to
// crond.  So the shell's own state is looked at: the state probe stands in
// for /bin/sh in this device root and runs a copy of the real one.
TEST(StartedPrograms, TheShellItselfStartsWithNoSignalOfTheCallersBlockedOrIgnored)
{
    const std::string real_shell = device::temp("real-sh");
    ASSERT_EQ(device::run({"cp", "/bin/sh", real_shell}), 0);
    device::write("/run/device-programs/next-sh", real_shell + "\n");
    ASSERT_EQ(mount(device::helper("state_probe").c_str(), "/bin/sh", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    signal(SIGTERM, SIG_IGN);
    const int r = LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 1);
    signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(umount("/bin/sh"), 0) << std::strerror(errno);
    EXPECT_EQ(r, 0);

    const std::vector<std::string> shells = device::probe_files("sh");
    for (const std::string &file : shells) {
        const std::string state = device::read(file);
        SCOPED_TRACE(state);
        EXPECT_THAT(state, testing::HasSubstr("SigBlk:\t0000000000000000\n"));
        EXPECT_THAT(state, testing::HasSubstr("SigIgn:\t0000000000000000\n"));
        EXPECT_THAT(state, testing::HasSubstr("cwd /\n"));
    }
    EXPECT_EQ(shells.size(), 2u) << "the restart and the flash copy each started one shell";
}

// Each command's processes are waited for, and its status read, also when
// a signal of the caller's without SA_RESTART cuts the wait or the read
// short.  A storm of them rarely hits the short wait for a child that is
// just ending (the caller has every signal blocked until the child between
// is done with its memory); here each wait and each read is cut short once.
TEST(StartedPrograms, AWaitOrAReadCutShortByASignalIsTakenUpAgain)
{
    device::program_exits("crond", 3);
    cut_short_arm(1);
    int results[3];
    for (int &r : results)
        r = LIB_do_ctc();
    cut_short_arm(0);
    EXPECT_GE(cut_short_waits(), 3);
    EXPECT_GE(cut_short_reads(), 3);
    for (const int r : results) {
        EXPECT_TRUE(WIFEXITED(r)) << r;
        EXPECT_EQ(WEXITSTATUS(r), 3) << "the restart's own status";
    }
    EXPECT_EQ(device::zombies(), 0);
}

// A shell that cannot be started is told as system() tells it, status
// 127, not as a status that never came: the shell's process is waited for
// also when it ends without an exec.
TEST(StartedPrograms, AShellThatCannotBeStartedIsStatus127)
{
    const std::string not_a_program = device::temp("not-a-program");
    device::write(not_a_program, "not a program\n", 0644);
    ASSERT_EQ(mount(not_a_program.c_str(), "/bin/sh", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const int r = LIB_do_ctc();
    EXPECT_EQ(umount("/bin/sh"), 0) << std::strerror(errno);
    EXPECT_TRUE(WIFEXITED(r)) << r;
    EXPECT_EQ(WEXITSTATUS(r), 127) << r;
    EXPECT_EQ(device::zombies(), 0);
}

} // namespace
