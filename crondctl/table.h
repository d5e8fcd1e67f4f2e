// SPDX-License-Identifier: MIT
// The crontab as a rebuild would write it, line by line with its source.
#ifndef CRONDCTL_TABLE_H
#define CRONDCTL_TABLE_H

#include <optional>
#include <string>
#include <vector>

#include "schedule.h"

namespace crondctl {

// One line and where it comes from: "fragment", "module" (with its module)
// or "fixed".
struct TableLine {
    std::string source;
    std::optional<std::string> module;
    std::string text;
};

std::vector<TableLine> planned_table();

// The lines of the live crontab; none when there is none.
std::vector<std::string> live_crontab();

// The items whose lines the live crontab holds where a rebuild puts them:
// after the fragment, the listed modules' lines in list order.  A line
// that equals another's is held once for each copy.
ItemSet held_by_live_crontab();

} // namespace crondctl

#endif
