// SPDX-License-Identifier: MIT
// The two day fields together: crontab(5)'s rule, busybox crond's reading
// of them, and whether the two run the same days for a pair of fields.
// The writer judges a pair with them, and crondctl's model of busybox
// reads a line with them.
#ifndef CROND_DAYS_H
#define CROND_DAYS_H

#include <cstdint>

#include "fields.h"

namespace crond {

// crontab(5): when the day of month or the day of week starts with "*",
// a day must match both; otherwise either one.
bool cron_needs_both_days(bool day_star, bool weekday_star) noexcept;

// Whether a day runs by crontab(5), given whether it matches the day of
// month (DAY) and the day of week (WEEKDAY).
bool cron_day_matches(bool day_star, bool weekday_star, bool day, bool weekday) noexcept;

// busybox crond: a day field is in use when one of its values is unset
// (for the day of month, day 0 counts, which only a plain "*" sets).  When
// only one field is in use, busybox clears the other, and a job runs on a
// day that either holds.  DAYS and WEEKDAYS are the two fields' masks (bit
// V for value V), cleared as busybox clears them.
void busybox_combine_days(bool day_used, bool weekday_used, uint64_t &days, uint64_t &weekdays) noexcept;

// Whether a day runs by busybox crond's reading, given whether it matches
// each field's own values.
bool busybox_day_matches(bool day_used, bool weekday_used, bool day, bool weekday) noexcept;

// Whether one field leaves busybox crond and crontab(5) alike to read the
// other alone: a day of month that starts with "*" and is not in use, or
// a day of week after a "*" that holds every weekday.  Such a pair is
// judged at once, as most items' are.
inline bool one_day_field_decides(bool day_star, bool day_used, bool weekday_star, bool weekday_used) noexcept
{
    return (!day_used && day_star) || (!weekday_used && weekday_star);
}

// Whether busybox crond and crontab(5) run the same days for a day of
// month and a day of week that each reads alike on its own, DAY_USED and
// WEEKDAY_USED as busybox takes the fields: null when they do, else why.
const char *day_pair_fault(uint64_t day_values, bool day_star, bool day_used, uint64_t weekday_values,
                           bool weekday_star, bool weekday_used) noexcept;
// The fields passed as their parts, so that a caller's meanings can stay
// in registers.
inline const char *day_pair_fault(const FieldMeaning &day, bool day_used, const FieldMeaning &weekday,
                                  bool weekday_used) noexcept
{
    return day_pair_fault(day.values, day.star, day_used, weekday.values, weekday.star, weekday_used);
}

} // namespace crond

#endif
