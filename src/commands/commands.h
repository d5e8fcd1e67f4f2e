// SPDX-License-Identifier: MIT
// The job commands, behind their exported entries.
#ifndef CROND_COMMANDS_H
#define CROND_COMMANDS_H

namespace crond {

// LOCK_HELD as for rebuild(): the caller holds the device-wide change lock.
int add_job(int type, const char *module, const char *command, int weekday, int day, int hour,
            bool lock_held) noexcept;
int delete_jobs(const char *module, const char *pattern, bool lock_held) noexcept;
int delete_all(const char *module, bool lock_held) noexcept;

} // namespace crond

#endif
