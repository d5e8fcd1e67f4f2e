// SPDX-License-Identifier: MIT
// The job commands, behind their exported entries.
#ifndef CROND_COMMANDS_H
#define CROND_COMMANDS_H

namespace crond {

int add_job(int type, const char *module, const char *command, int weekday, int day, int hour) noexcept;
int delete_jobs(const char *module, const char *pattern) noexcept;
int delete_all(const char *module) noexcept;

} // namespace crond

#endif
