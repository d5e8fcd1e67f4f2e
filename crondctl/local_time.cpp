// SPDX-License-Identifier: MIT
// Reading and printing times: local minutes, and ISO 8601 as crondctl prints it.
#include "local_time.h"

#include <cstdio>
#include <limits>

#include "calendar.h"

namespace crondctl {
namespace {

bool same_minute(const tm &a, const tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min;
}

// The fields of a time as given, and its offset from UTC when it has one.
struct Given {
    int year, month, day, hour, minute, second = 0;
    std::optional<long> offset; // seconds east of UTC
};

// Reads N digits at AT into VALUE.
bool digits(const std::string &text, size_t &at, int n, int &value)
{
    value = 0;
    for (int i = 0; i < n; i++, at++) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool has(const std::string &text, size_t at, char c)
{
    return at < text.size() && text[at] == c;
}

// The shape of a time, its numbers in their ranges; a date that no
// calendar has is the caller's to find.
std::optional<Given> read_given(const std::string &text)
{
    Given g;
    size_t at = 0;
    if (!digits(text, at, 4, g.year) || !has(text, at++, '-') || !digits(text, at, 2, g.month) ||
        !has(text, at++, '-') || !digits(text, at, 2, g.day))
        return std::nullopt;
    if (!has(text, at, ' ') && !has(text, at, 'T') && !has(text, at, 't'))
        return std::nullopt;
    at++;
    if (!digits(text, at, 2, g.hour) || !has(text, at++, ':') || !digits(text, at, 2, g.minute))
        return std::nullopt;
    if (has(text, at, ':') && !digits(text, ++at, 2, g.second))
        return std::nullopt;
    if (has(text, at, 'Z') || has(text, at, 'z')) {
        g.offset = 0;
        at++;
    } else if (has(text, at, '+') || has(text, at, '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        int hours, minutes = 0;
        if (!digits(text, at, 2, hours))
            return std::nullopt;
        if (has(text, at, ':') ? !digits(text, ++at, 2, minutes) : at < text.size() && !digits(text, at, 2, minutes))
            return std::nullopt;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        g.offset = sign * (hours * 3600L + minutes * 60L);
    }
    if (at != text.size() || g.year < 1970 || g.month < 1 || g.month > 12 || g.hour > 23 || g.minute > 59 ||
        g.second > 59)
        return std::nullopt;
    return g;
}

// Days from 1970-01-01 to the date (the proleptic Gregorian calendar).
long long days_from_epoch(int year, int month, int day)
{
    year -= month <= 2;
    const long long era = year / 400;
    const long long of_era = year - era * 400;
    const long long of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_era_days - 719468;
}

// The local minute WANT, as a time: where it comes twice (the hour that
// repeats), the earlier.
std::optional<time_t> local(const tm &want)
{
    std::optional<time_t> found;
    for (int dst : {-1, 0, 1}) {
        tm t = want;
        t.tm_isdst = dst;
        const time_t when = std::mktime(&t);
        tm back;
        if (when == static_cast<time_t>(-1) || !localtime_r(&when, &back) || !same_minute(back, want))
            continue;
        if (!found || when < *found)
            found = when;
    }
    return found;
}

} // namespace

std::optional<time_t> parse_time(const std::string &text, std::string &why)
{
    why = "not a time \"YYYY-MM-DD HH:MM\" (or as ISO 8601, with seconds, \"T\", an offset or \"Z\")";
    const std::optional<Given> g = read_given(text);
    if (!g)
        return std::nullopt;
    if (g->day < 1 || g->day > crond::days_in_month(g->year, g->month)) {
        why = "a date that no calendar has";
        return std::nullopt;
    }
    if (g->offset) {
        // An offset names the moment exactly, whatever the local zone.
        const long long when = days_from_epoch(g->year, g->month, g->day) * 86400 + g->hour * 3600LL +
                               g->minute * 60LL + g->second - *g->offset;
        if (when > std::numeric_limits<time_t>::max()) {
            why = "past the end of this system's time";
            return std::nullopt;
        }
        return static_cast<time_t>(when);
    }
    tm want{};
    want.tm_year = g->year - 1900;
    want.tm_mon = g->month - 1;
    want.tm_mday = g->day;
    want.tm_hour = g->hour;
    want.tm_min = g->minute;
    std::optional<time_t> found = local(want);
    if (!found) {
        tm t = want;
        t.tm_isdst = -1;
        why = std::mktime(&t) == static_cast<time_t>(-1) ? "past the end of this system's time"
                                                         : "a minute that local time skips (summer time begins)";
        return std::nullopt;
    }
    return *found + g->second;
}

std::string iso_time(time_t when)
{
    tm local;
    localtime_r(&when, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string s = text;
    s.insert(s.size() - 2, ":");
    return s;
}

std::string zone_at(time_t when)
{
    tm local;
    localtime_r(&when, &local);
    char offset[8], name[64];
    std::strftime(offset, sizeof offset, "%z", &local);
    std::strftime(name, sizeof name, "%Z", &local);
    std::string s = std::string("UTC") + offset;
    s.insert(s.size() - 2, ":");
    return s + " (" + name + ")";
}

} // namespace crondctl
