// SPDX-License-Identifier: MIT
// The schedule for people (one line per item) and for web handlers (JSON),
// and a schedule in words.
#ifndef CRONDCTL_OUTPUT_H
#define CRONDCTL_OUTPUT_H

#include <ctime>
#include <string>
#include <vector>

#include "schedule.h"
#include "verdict.h"

namespace crondctl {

// The schedule, each item with its next run after the minute AFTER and
// whether it is one of the items the live crontab holds (HELD).
void print_schedule(const std::vector<Module> &modules, const ItemSet &held, time_t after);
void print_schedule_json(const std::vector<Module> &modules, const ItemSet &held, time_t after);

// When five crontab fields, as the writer writes them, run, in words:
// "every day at 03:00", "Sundays at 02:30", "every 10 minutes".
std::string in_words(const TimeFields &time);

} // namespace crondctl

#endif
