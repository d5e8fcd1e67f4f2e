// Internals of the crontab generation.
#ifndef CROND_CRONTAB_H
#define CROND_CRONTAB_H

namespace crond {

// Re-lists entries found between list position FIRST and the last position
// the repair examines, and removes them from there.
void repair_list(int first) noexcept;

} // namespace crond

#endif
