// SPDX-License-Identifier: MIT
// Times in local time (TZ) and with an offset, as the command line gives
// them and as crondctl prints them.
#ifndef CRONDCTL_LOCAL_TIME_H
#define CRONDCTL_LOCAL_TIME_H

#include <ctime>
#include <optional>
#include <string>

namespace crondctl {

// A time in any form crondctl prints: "YYYY-MM-DD HH:MM", with or without
// ":SS", "T" or a blank between date and time, and an offset ("+01:00",
// "+0100", "+01") or "Z", or none for local time.  Nullopt and WHY when it
// is not such a time, or not one there is: a date no calendar has
// (February 30), a local minute that summer time skips, or one past the end
// of time_t.  A local minute that comes twice, at the change back from
// summer time, is its first.
std::optional<time_t> parse_time(const std::string &text, std::string &why);

// ISO 8601 with the UTC offset, in local time.
std::string iso_time(time_t when);

// The UTC offset and the zone's name at WHEN: "UTC+01:00 (CET)".
std::string zone_at(time_t when);

} // namespace crondctl

#endif
