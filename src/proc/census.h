// The process census.
#ifndef CROND_CENSUS_H
#define CROND_CENSUS_H

namespace crond {

// check_ps: the number of running processes called NAME.
int count_processes(const char *name) noexcept;

} // namespace crond

#endif
