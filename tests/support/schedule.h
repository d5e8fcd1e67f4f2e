// SPDX-License-Identifier: MIT
// Writing a schedule straight into the database, and reading back what the
// library makes of it, for the tests of every unit.
#ifndef TESTS_SCHEDULE_H
#define TESTS_SCHEDULE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace schedule {

// The device programs a job command runs, in order, as device::calls()
// gives them: the daemon's restart, then the flash copy.
inline const std::vector<std::string> JOB_COMMAND_PROGRAMS = {
    "killall <crond>", "crond", "access_mtd <cp /etc/NAS_CFG/config.xml /usr/local/config>"};

// Writes NAMES as the module list, from position 1.
void list(const std::vector<std::string> &names);

// MODULE's crontab lines as do_module() writes them.
std::string render(const char *module);

// Runs F and returns what it printed on standard output.
template <typename F> std::string printed(F &&f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace schedule

#endif
