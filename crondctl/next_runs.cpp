// SPDX-License-Identifier: MIT
// The next runs of a table, found day by day: a local day whose UTC offset
// holds from the first minute looked at to its end is matched field by field
// (its date, then each hour, then each minute, from the lines' masks); a day
// in which the offset changes is looked at minute by minute through
// localtime, exactly as busybox crond looks at it.
#include "next_runs.h"

#include <algorithm>
#include <limits>

namespace crondctl {
namespace {

long long floor_div(long long a, long long b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's algorithms).
long long days_from_civil(long long y, int m, int d)
{
    y -= m <= 2;
    const long long era = floor_div(y, 400);
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int &m, int &d)
{
    z += 719468;
    const long long era = floor_div(z, 146097);
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
}

long offset_at(time_t t)
{
    tm local;
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

} // namespace

std::vector<Run> next_runs(const std::vector<BusyboxLine> &lines, time_t after, size_t count, long long until)
{
    std::vector<Run> runs;
    std::vector<size_t> jobs;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].kind == BusyboxLine::job)
            jobs.push_back(i);
    if (jobs.empty() || count == 0)
        return runs;
    // Two days short of time_t's end, so that the end of a local day is
    // always a time_t; and before local years of five digits.
    long long end = std::min<long long>(until, std::numeric_limits<time_t>::max() - 2LL * 24 * 3600);
    end = std::min(end, (days_from_civil(10000, 1, 1) - 1) * 86400);
    std::vector<size_t> today, this_hour;
    for (long long t = floor_div(after, 60) * 60 + 60; t <= end && runs.size() < count;) {
        const long off = offset_at(static_cast<time_t>(t));
        const long long local = t + off;
        const long long day = floor_div(local, 86400);
        const long long next_day = (day + 1) * 86400 - off;
        if (offset_at(static_cast<time_t>(next_day - 60)) == off) {
            int month, mday;
            civil_from_days(day, month, mday);
            const int weekday = static_cast<int>(day + 4 - floor_div(day + 4, 7) * 7); // 1970-01-01 was a Thursday
            today.clear();
            for (size_t j : jobs)
                if (runs_on(lines[j], mday, month - 1, weekday))
                    today.push_back(j);
            const long long first = (local - day * 86400) / 60;
            for (int hour = static_cast<int>(first / 60); hour < 24 && !today.empty(); hour++) {
                this_hour.clear();
                uint64_t minutes = 0;
                for (size_t j : today)
                    if (lines[j].hours >> hour & 1) {
                        this_hour.push_back(j);
                        minutes |= lines[j].minutes;
                    }
                if (hour == first / 60)
                    minutes &= ~uint64_t{0} << (first % 60);
                for (; minutes; minutes &= minutes - 1) {
                    const int minute = __builtin_ctzll(minutes);
                    const long long when = day * 86400 + hour * 3600 + minute * 60 - off;
                    if (when > end)
                        return runs;
                    for (size_t j : this_hour) {
                        if (lines[j].minutes >> minute & 1) {
                            runs.push_back({static_cast<time_t>(when), j});
                            if (runs.size() == count)
                                return runs;
                        }
                    }
                }
            }
            t = next_day;
            continue;
        }
        // The offset changes before this local day ends.
        tm start;
        const time_t t0 = static_cast<time_t>(t);
        localtime_r(&t0, &start);
        for (; t <= end; t += 60) {
            const time_t now = static_cast<time_t>(t);
            tm l;
            localtime_r(&now, &l);
            if (l.tm_yday != start.tm_yday || l.tm_year != start.tm_year)
                break;
            for (size_t j : jobs) {
                if (runs_at(lines[j], l.tm_min, l.tm_hour, l.tm_mday, l.tm_mon, l.tm_wday)) {
                    runs.push_back({now, j});
                    if (runs.size() == count)
                        return runs;
                }
            }
        }
    }
    return runs;
}

} // namespace crondctl
