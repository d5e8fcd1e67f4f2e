// SPDX-License-Identifier: MIT
// The day of month and the day of week combined, by crontab(5) and by
// busybox crond.
#include "days.h"

namespace crond {

bool cron_needs_both_days(bool day_star, bool weekday_star) noexcept
{
    return day_star || weekday_star;
}

bool cron_day_matches(bool day_star, bool weekday_star, bool day, bool weekday) noexcept
{
    return cron_needs_both_days(day_star, weekday_star) ? day && weekday : day || weekday;
}

void busybox_combine_days(bool day_used, bool weekday_used, uint64_t &days, uint64_t &weekdays) noexcept
{
    if (day_used != weekday_used)
        (day_used ? weekdays : days) = 0;
}

bool busybox_day_matches(bool day_used, bool weekday_used, bool day, bool weekday) noexcept
{
    uint64_t days = day, weekdays = weekday;
    busybox_combine_days(day_used, weekday_used, days, weekdays);
    return days || weekdays;
}

const char *day_pair_fault(uint64_t day_values, bool day_star, bool day_used, uint64_t weekday_values,
                           bool weekday_star, bool weekday_used) noexcept
{
    if (one_day_field_decides(day_star, day_used, weekday_star, weekday_used))
        return nullptr;
    // Every day of month meets every day of week, so only whether each
    // field matches matters: each of the four pairs that some day gives.
    constexpr uint64_t ALL_DAYS = EVERY_VALUE[static_cast<int>(TimeField::day)];
    constexpr uint64_t ALL_WEEKDAYS = EVERY_VALUE[static_cast<int>(TimeField::weekday)];
    const uint64_t days = day_values & ALL_DAYS, weekdays = weekday_values & ALL_WEEKDAYS;
    const bool day_can[2] = {days != ALL_DAYS, days != 0}, weekday_can[2] = {weekdays != ALL_WEEKDAYS, weekdays != 0};
    for (int d = 0; d < 2; d++) {
        for (int w = 0; w < 2; w++) {
            if (!day_can[d] || !weekday_can[w])
                continue;
            if (cron_day_matches(day_star, weekday_star, d, w) != busybox_day_matches(day_used, weekday_used, d, w))
                return "busybox crond and crontab(5) read this day of month and day of week together differently";
        }
    }
    return nullptr;
}

} // namespace crond
