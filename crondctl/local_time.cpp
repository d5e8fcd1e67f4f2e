// Reading and printing minutes of local time.
#include "local_time.h"

#include <cstdio>

namespace crondctl {
namespace {

bool same_minute(const tm &a, const tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min;
}

int days_in(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

std::optional<time_t> parse_local_minute(const std::string &text, std::string &why)
{
    why = "not a local time \"YYYY-MM-DD HH:MM\"";
    static const char shape[] = "dddd-dd-dd dd:dd";
    if (text.size() != sizeof shape - 1)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); i++)
        if (shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != shape[i])
            return std::nullopt;
    int year, month, day, hour, minute;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d", &year, &month, &day, &hour, &minute) != 5)
        return std::nullopt;
    if (year < 1970 || month < 1 || month > 12 || hour > 23 || minute > 59)
        return std::nullopt;
    if (day < 1 || day > days_in(year, month)) {
        why = "a date that no calendar has";
        return std::nullopt;
    }
    tm want{};
    want.tm_year = year - 1900;
    want.tm_mon = month - 1;
    want.tm_mday = day;
    want.tm_hour = hour;
    want.tm_min = minute;
    // The minute as standard time and as summer time; where both exist
    // (the hour that repeats), the earlier.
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
    if (!found) {
        tm t = want;
        t.tm_isdst = -1;
        why = std::mktime(&t) == static_cast<time_t>(-1) ? "past the end of this system's time"
                                                         : "a minute that local time skips (summer time begins)";
    }
    return found;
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

} // namespace crondctl
