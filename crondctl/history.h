// SPDX-License-Identifier: MIT
// What crondctl tells of a job's runs: the last run of each job, for
// list, and the recorded runs with their output, for history.
#ifndef CRONDCTL_HISTORY_H
#define CRONDCTL_HISTORY_H

#include <string>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "schedule.h"

namespace crondctl {

// What list says of a job's last run: "last 2027-01-04 03:00:02, ok,
// 12 s", "running since ... (pid 812)", "never ran since boot", "not
// recorded", ...
std::string last_run_line(const Item &item);

// The job's "last_run" object of list --json: every key always there.
nlohmann::ordered_json last_run_json(const Item &item);

// crondctl history [MODULE] [--json]
int history(const Args &a);

} // namespace crondctl

#endif
