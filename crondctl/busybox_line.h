// SPDX-License-Identifier: MIT
// How busybox crond, the device's daemon, reads one line of root's crontab:
// which minutes, hours, days, months and weekdays it runs the line's command
// at, and where its reading is not what the line seems to say.
#ifndef CRONDCTL_BUSYBOX_LINE_H
#define CRONDCTL_BUSYBOX_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace crondctl {

// What busybox crond makes of a line.
struct BusyboxLine {
    enum Kind {
        nothing, // blank, a comment, a setting or fewer than six words: never a job
        job,     // a job, run when its masks match
        crash,   // a line that makes busybox crond 1.35 die as it loads the table
    } kind = nothing;
    // Bit V set for each value busybox runs at: minute 0-59, hour 0-23, day
    // of month 0-31 (0 is no day), month 0-11, weekday 0-6 (Sunday 0); the
    // day fields already combined as busybox combines them.
    uint64_t minutes = 0;
    uint32_t hours = 0, days = 0;
    uint16_t months = 0;
    uint8_t weekdays = 0;
    std::string command; // as busybox hands it to the shell
    // Where busybox reads the line otherwise than crontab(5) would, or not at
    // all, in words; empty when it reads it as written.
    std::vector<std::string> warnings;
};

BusyboxLine read_busybox_line(const std::string &line);

// Whether the job runs at this local time (month 0-11, weekday 0-6).
inline bool runs_at(const BusyboxLine &l, int minute, int hour, int day, int month, int weekday)
{
    return (l.minutes >> minute & 1) && (l.hours >> hour & 1) && (l.months >> month & 1) &&
           ((l.days >> day & 1) || (l.weekdays >> weekday & 1));
}

inline bool runs_on(const BusyboxLine &l, int day, int month, int weekday)
{
    return (l.months >> month & 1) && ((l.days >> day & 1) || (l.weekdays >> weekday & 1));
}

} // namespace crondctl

#endif
