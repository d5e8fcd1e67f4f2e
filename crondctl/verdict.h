// SPDX-License-Identifier: MIT
// What the library and the crontab writer say about five time fields, and
// why, in words.
#ifndef CRONDCTL_VERDICT_H
#define CRONDCTL_VERDICT_H

#include <optional>
#include <string>

namespace crondctl {

// The texts of a job's five time fields: minute hour day month weekday.
using TimeFields = std::string[5];

inline constexpr const char *FIELD_NAMES[5] = {"minute", "hour", "day", "month", "weekday"};

// The first of the five fields (0 to 4) that is at fault, and why, in
// words; FIELD is -1 when no single field is to blame.
struct Rejection {
    int field;
    std::string why;
};

// The first field that check_input() rejects; nullopt when it accepts them.
std::optional<Rejection> reject_fields(const TimeFields &time);

// The first field that no cron daemon would read as written, as the crontab
// writer judges it; nullopt when cron reads them all, and then WRITTEN, if
// given, gets the five fields as the writer writes them, one blank apart.
std::optional<Rejection> cron_fault(const TimeFields &time, std::string *written = nullptr);

// Why fields that cron reads never come: a day that none of the months has
// ("0 0 31 2 *"); nullopt when some date has them.
std::optional<Rejection> never_comes(const TimeFields &time);

} // namespace crondctl

#endif
