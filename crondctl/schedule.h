// SPDX-License-Identifier: MIT
// The schedule as the configuration tree holds it, read through the
// database client, each item judged as the crontab writer judges it.
#ifndef CRONDCTL_SCHEDULE_H
#define CRONDCTL_SCHEDULE_H

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace crondctl {

struct Item {
    int index = 0;
    std::optional<std::string> method;
    std::optional<std::string> time[5]; // minute hour day month weekday, as stored
    std::optional<std::string> command;
    std::optional<std::string> slot;    // "smart" only
    std::string left_out;               // why the crontab writer leaves it out, or ""
    std::string line;                   // the line the writer writes, or "" when left out
};

struct Module {
    std::string name;
    bool listed = false;
    std::string not_rendered; // why none of its items reach the crontab, or ""
    std::vector<Item> items;
};

// Items, each named by its module and index.
using ItemSet = std::set<std::pair<std::string, int>>;

// Every listed module in list order, or just MODULE (listed or not).
std::vector<Module> read_schedule(const std::optional<std::string> &module);

// True when MODULE is in the module list.
bool is_listed(const std::string &module);

// The listed module names, in list order.
std::vector<std::string> listed_modules();

// MODULE's number of items.
int item_count(const std::string &module);

} // namespace crondctl

#endif
