// SPDX-License-Identifier: MIT
// The process census.
#ifndef CROND_CENSUS_H
#define CROND_CENSUS_H

namespace crond {

// check_ps: the number of running processes called NAME.  A count by
// name, whoever runs them: no proof that the device's daemon runs.
int count_processes(const char *name) noexcept;

} // namespace crond

#endif
