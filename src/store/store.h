// Internals of the schedule store shared with the crontab and the commands.
#ifndef CROND_STORE_H
#define CROND_STORE_H

#include <climits>
#include <cstddef>

namespace crond {

// Lists NAME at the end of the module list unless it is there already.
// Returns the new position, 0 when it was listed, negative on failure.
int list_module(const char *name) noexcept;

// Position of the first list entry equal to NAME among the first COUNT,
// 0 when there is none.
int list_position(const char *name, int count) noexcept;

// append_schedule_item's result when the database refused a write; the
// item is then removed again.
inline constexpr int STORE_REFUSED = INT_MIN;

// Writes a validated job as the next item of MODULE, lists the module and
// saves.  The save's status, or STORE_REFUSED.
int append_schedule_item(const char *method, const char *minute, const char *hour, const char *day,
                         const char *month, const char *weekday, const char *run, const char *module) noexcept;

// Writes VALUES to the nodes NODES of item INDEX of MODULE, in order; false
// at the first write the database refuses.
bool write_item(const char *module, int index, const char *const *nodes, const char *const *values,
                size_t n) noexcept;

// Prints the refusal message of item creation.
void report_input_fail() noexcept;

} // namespace crond

#endif
