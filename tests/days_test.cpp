// SPDX-License-Identifier: MIT
// The two day fields together: the verdict on a pair, which judges only the
// four kinds of day a pair can give, against every day of month and day of
// week one by one under crontab(5)'s rule and busybox crond's reading.
#include <gtest/gtest.h>

#include <string>

#include "days.h"
#include "fields.h"

namespace {

using crond::TimeField;

struct Pair {
    const char *day, *weekday;
    bool differ; // busybox and crontab(5) run other days
};

constexpr Pair PAIRS[] = {
    {"*", "*", false},      {"*", "mon", false},  {"1", "*", false},     {"1", "mon", false},
    {"*/2", "mon", true},   {"1-31/2", "mon", false}, {"1,*", "mon", true}, {"*", "0-6", false},
    {"1", "0-6", true},     {"1", "*/1", false},  {"*/1", "mon", true},  {"1-31", "mon", false},
    {"15", "*/2", true},    {"1-15", "7", false}, {"*,1", "sun", false}, {"2-30/7", "1-5", false},
};

// Whether some day runs by one reading and not by the other, day by day.
bool differs_day_by_day(const crond::FieldForm &day, const crond::FieldForm &weekday, bool day_used,
                        bool weekday_used)
{
    for (int d = crond::FIELD_BOUNDS[2].lo; d <= crond::FIELD_BOUNDS[2].hi; d++) {
        for (int w = 0; w < crond::WEEKDAYS; w++) {
            const bool dm = day.meaning.values >> d & 1, wm = weekday.meaning.values >> w & 1;
            if (crond::cron_day_matches(day.meaning.star, weekday.meaning.star, dm, wm) !=
                crond::busybox_day_matches(day_used, weekday_used, dm, wm))
                return true;
        }
    }
    return false;
}

TEST(Days, APairIsJudgedAsEveryDayOfItWould)
{
    for (const Pair &p : PAIRS) {
        char out[crond::WRITTEN_FIELD_BYTES];
        const crond::FieldForm day = crond::write_field(TimeField::day, p.day, out);
        const crond::FieldForm weekday = crond::write_field(TimeField::weekday, p.weekday, out);
        ASSERT_EQ(day.meaning.why, nullptr) << p.day;
        ASSERT_EQ(weekday.meaning.why, nullptr) << p.weekday;
        // As the writer asks: busybox takes the day of month as in use
        // unless it holds a plain "*", the day of week unless it holds
        // every weekday.
        const bool day_used = !day.plain_star;
        const bool weekday_used = weekday.meaning.values != crond::every_value(TimeField::weekday);
        const std::string what = std::string("'") + p.day + "' '" + p.weekday + "'";
        EXPECT_EQ(differs_day_by_day(day, weekday, day_used, weekday_used), p.differ) << what;
        EXPECT_EQ(crond::day_pair_fault(day.meaning, day_used, weekday.meaning, weekday_used) != nullptr, p.differ)
            << what;
        // The writer leaves such a pair out, and names the day of month.
        const char *const line[crond::TIME_FIELDS] = {"0", "3", p.day, "*", p.weekday};
        char written[crond::TIME_FIELDS][crond::WRITTEN_FIELD_BYTES];
        int field = 99;
        EXPECT_EQ(crond::write_time_fields(line, written, field) != nullptr, p.differ) << what;
        EXPECT_EQ(field, p.differ ? static_cast<int>(TimeField::day) : -1) << what;
    }
}

// busybox clears the field that is not in use when the other is, and runs
// a job on a day either mask holds.
TEST(Days, BusyboxClearsTheFieldNotInUse)
{
    const struct {
        bool day_used, weekday_used;
        uint64_t days, weekdays;
    } cases[] = {
        {true, false, 0x6, 0x0},
        {false, true, 0x0, 0x2},
        {true, true, 0x6, 0x2},
        {false, false, 0xFFFFFFFF, 0x7F},
    };
    for (const auto &c : cases) {
        uint64_t days = c.day_used ? 0x6 : 0xFFFFFFFF, weekdays = c.weekday_used ? 0x2 : 0x7F;
        crond::busybox_combine_days(c.day_used, c.weekday_used, days, weekdays);
        EXPECT_EQ(days, c.days) << c.day_used << c.weekday_used;
        EXPECT_EQ(weekdays, c.weekdays) << c.day_used << c.weekday_used;
    }
}

} // namespace
