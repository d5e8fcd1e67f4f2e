// SPDX-License-Identifier: MIT
// crondctl's one line for each result of a job command or a rebuild: a
// script's log says which step failed and whether the change is saved,
// from the library's result alone.
#include <string>

#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "results.h"

namespace {

#define DECIMAL_OF(x) #x
#define DECIMAL(x) DECIMAL_OF(x)

struct Said {
    const char *result_name;
    int result;
    const char *line;
};

const Said SAID[] = {
    {"CROND_E_BUSY", CROND_E_BUSY,
     "another program held the schedule lock /etc/NAS_CFG/.crond_schedule.lock for over " DECIMAL(CROND_LOCK_WAIT_SECONDS) " seconds; nothing was "
     "changed"},
    // crondctl looks at the lock file to tell why it was refused: here there is none.
    {"CROND_E_LOCK", CROND_E_LOCK,
     "the schedule lock /etc/NAS_CFG/.crond_schedule.lock cannot be looked at: No such file or directory; nothing "
     "was changed"},
    {"CROND_E_JOB", CROND_E_JOB, "the job was refused: the hour '24' is rejected: it is out of range: it must be 0-23 or *"},
    {"CROND_E_TREE", CROND_E_TREE, "the configuration /etc/NAS_CFG/config.xml could not be read or changed"},
    {"CROND_E_CRONTAB", CROND_E_CRONTAB,
     "the crontab /var/spool/cron/crontabs/root was not rebuilt: the module list could not be read or the new "
     "table could not be written whole; the old table stands; the change is saved"},
    {"CROND_E_RESTART", CROND_E_RESTART,
     "the crontab was written, but restarting the cron daemon failed; the change is saved"},
    {"CROND_E_SAVE", CROND_E_SAVE,
     "saving the configuration /etc/NAS_CFG/config.xml failed; it was not copied to flash, and the change is not "
     "in the file"},
    {"CROND_E_FLASH", CROND_E_FLASH,
     "the change is saved, but copying the configuration to flash could not be started, came out shorter than the "
     "saved file, or was not made after a failed save"},
    {"exit status 1", 1 << 8, "copying the configuration to flash exited with status 1"},
    {"signal 9", 9, "copying the configuration to flash was killed by signal 9"},
    // A negative result of a save is its errno: -1 is EPERM.
    {"save refused", -1, "saving the configuration failed: Operation not permitted"},
};

TEST(Results, EachResultIsToldAsTheStepThatFailed)
{
    const crondctl::TimeFields fields = {"0", "24", "*", "*", "*"};
    for (const Said &s : SAID) {
        SCOPED_TRACE(s.result_name);
        EXPECT_EQ(crondctl::failed_step(s.result, fields, "/bin/job"), s.line);
    }
}

} // namespace
