// SPDX-License-Identifier: MIT
// The library's console messages from a caller whose standard output is a
// pipe nobody reads (a CGI whose client left), with SIGPIPE at its
// default.  The caller is a child of the test: the test program is its
// device root's init, which a signal at its default action never kills,
// so a SIGPIPE it took would show nothing.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"
#include "schedule.h"

namespace {

// Runs CALL in a child whose standard output is a pipe without a reader:
// its exit status (CALL's result, as 0 or 1), or 128 + the signal that
// killed it.
int in_a_child_that_lost_its_reader(int (*call)(), int wanted)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        close(p[0]);
        dup2(p[1], 1);
        close(p[1]);
        const int r = call();
        // The caller's own next output, outside any guard of the library's:
        // a message left in its buffer would go out, and be killed, here.
        std::fflush(stdout);
        _exit(r == wanted ? 0 : 1);
    }
    close(p[0]);
    close(p[1]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Console, AMessageToAReaderThatWentAwayKillsNoCallerAndTheStepsAfterItRun)
{
    // A refused job: "ERROR: input fail", then the rebuild, the save and
    // the flash copy.
    EXPECT_EQ(in_a_child_that_lost_its_reader([] { return LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 24); },
                                              CROND_E_JOB),
              0);
    EXPECT_EQ(device::calls(), schedule::JOB_COMMAND_PROGRAMS) << "every step after the message ran";
    EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG));

    // "Can't open /proc", with /proc out of reach of the descriptors left.
    EXPECT_EQ(in_a_child_that_lost_its_reader(
                  [] {
                      rlimit none = {0, 0};
                      getrlimit(RLIMIT_NOFILE, &none);
                      none.rlim_cur = 0;
                      setrlimit(RLIMIT_NOFILE, &none);
                      return check_ps("crond");
                  },
                  0),
              0);
}

} // namespace
