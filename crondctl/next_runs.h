// SPDX-License-Identifier: MIT
// When the jobs of a crontab run, as busybox crond runs them: a pure
// function of the lines as busybox reads them, the time and the zone (TZ).
#ifndef CRONDCTL_NEXT_RUNS_H
#define CRONDCTL_NEXT_RUNS_H

#include <cstddef>
#include <ctime>
#include <vector>

#include "busybox_line.h"

namespace crondctl {

struct Run {
    time_t when;
    size_t line; // index into the lines given
};

// How far runs are looked for after the minute given: 30 years.
inline constexpr long long SEARCH_SECONDS = 30LL * 366 * 24 * 3600;

// The first COUNT runs of the jobs among LINES strictly after the minute
// AFTER and at the latest UNTIL, in time order, runs of one minute in line
// order.  busybox crond wakes every minute of real time and matches each
// job against that minute in local time: across a change to summer time the
// skipped local hour never comes, and the hour that repeats at the change
// back comes twice.  The search also ends where time_t ends (2038 where it
// is 32 bits wide, as on the device's ARM core) and before the year 10000;
// UNTIL may lie beyond (AFTER + SEARCH_SECONDS does there).
std::vector<Run> next_runs(const std::vector<BusyboxLine> &lines, time_t after, size_t count, long long until);

} // namespace crondctl

#endif
