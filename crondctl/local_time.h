// Minutes of local time (TZ), as the command line gives them and as
// crondctl prints them.
#ifndef CRONDCTL_LOCAL_TIME_H
#define CRONDCTL_LOCAL_TIME_H

#include <ctime>
#include <optional>
#include <string>

namespace crondctl {

// "YYYY-MM-DD HH:MM" of local time, as a time; nullopt and WHY when it is not
// a minute that local time has: a date no calendar has (February 30), a
// minute that summer time skips, or one past the end of time_t.  A minute
// that comes twice, at the change back from summer time, is its first.
std::optional<time_t> parse_local_minute(const std::string &text, std::string &why);

// ISO 8601 with the UTC offset, in local time.
std::string iso_time(time_t when);

} // namespace crondctl

#endif
