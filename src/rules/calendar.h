// SPDX-License-Identifier: MIT
// The calendar as cron counts it: the five time fields and their bounds,
// what "every value" of each is, the names of months and weekdays, and the
// length of each month.  Every reader of these facts, the library's
// rules and crondctl alike, takes them from here.
#ifndef CROND_CALENDAR_H
#define CROND_CALENDAR_H

#include <cstdint>

namespace crond {

enum class TimeField { minute, hour, day, month, weekday };
inline constexpr int TIME_FIELDS = 5;

// The values a field may name, in line order: minute 0-59, hour 0-23, day
// of month 1-31, month 1-12, day of week 0-7 (0 and 7 are Sunday).
struct FieldBounds {
    int lo, hi;
};
inline constexpr FieldBounds FIELD_BOUNDS[TIME_FIELDS] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 7}};

constexpr const FieldBounds &bounds(TimeField field)
{
    return FIELD_BOUNDS[static_cast<int>(field)];
}

inline constexpr int WEEKDAYS = 7;
inline constexpr int MONTHS = 12;
// Sunday is 0 wherever a set of weekdays is kept; 7 only names it.
inline constexpr int LAST_WEEKDAY = WEEKDAYS - 1;

// Bit V for each value V from LO to HI.
constexpr uint64_t values_from(int lo, int hi)
{
    return (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo);
}

// What a plain "*" means in each field: every value, Sunday once as 0.
inline constexpr uint64_t EVERY_VALUE[TIME_FIELDS] = {
    values_from(FIELD_BOUNDS[0].lo, FIELD_BOUNDS[0].hi), values_from(FIELD_BOUNDS[1].lo, FIELD_BOUNDS[1].hi),
    values_from(FIELD_BOUNDS[2].lo, FIELD_BOUNDS[2].hi), values_from(FIELD_BOUNDS[3].lo, FIELD_BOUNDS[3].hi),
    values_from(FIELD_BOUNDS[4].lo, LAST_WEEKDAY)};

constexpr uint64_t every_value(TimeField field)
{
    return EVERY_VALUE[static_cast<int>(field)];
}

// The first three letters of each English name, lower case, one after the
// other: what a month or day of week field may hold instead of a number.
inline constexpr char MONTH_ABBREVIATIONS[] = "janfebmaraprmayjunjulaugsepoctnovdec";
inline constexpr char WEEKDAY_ABBREVIATIONS[] = "sunmontuewedthufrisat";
static_assert(sizeof MONTH_ABBREVIATIONS == 3 * MONTHS + 1 && sizeof WEEKDAY_ABBREVIATIONS == 3 * WEEKDAYS + 1);

// Names for people, January as month 1 and Sunday as weekday 0.
inline constexpr const char *MONTH_NAMES[MONTHS + 1] = {
    "", "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
    "December"};
inline constexpr const char *WEEKDAY_NAMES[WEEKDAYS] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};

// The Gregorian calendar's leap rule.
constexpr bool leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of MONTH (1-12) in a year that is not a leap year.
constexpr int days_in_common_month(int month)
{
    constexpr int DAYS[MONTHS] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return DAYS[month - 1];
}

constexpr int days_in_month(int year, int month)
{
    return month == 2 && leap_year(year) ? 29 : days_in_common_month(month);
}

// The most days MONTH (1-12) ever has: February 29 comes in leap years.
constexpr int longest_month(int month)
{
    return month == 2 ? 29 : days_in_common_month(month);
}

// Whether TEXT, a reason in words, quotes the range "LO-HI" (both values
// below 100): what holds the reasons that name a field's bounds to them.
constexpr bool quotes_range(const char *text, int lo, int hi)
{
    char range[8] = {};
    int n = 0;
    const int ends[2] = {lo, hi};
    for (int v : ends) {
        if (n)
            range[n++] = '-';
        if (v >= 10)
            range[n++] = static_cast<char>('0' + v / 10);
        range[n++] = static_cast<char>('0' + v % 10);
    }
    for (const char *t = text; *t; t++) {
        int i = 0;
        while (i < n && t[i] == range[i])
            i++;
        if (i == n)
            return true;
    }
    return false;
}

static_assert(days_in_month(2028, 2) == 29 && days_in_month(2100, 2) == 28 && days_in_month(2000, 2) == 29);
static_assert(longest_month(FIELD_BOUNDS[3].hi) == FIELD_BOUNDS[2].hi);

} // namespace crond

#endif
