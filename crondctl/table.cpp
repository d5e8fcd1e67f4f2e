// SPDX-License-Identifier: MIT
// The crontab as a rebuild would write it, line by line with its source,
// and the live one.
#include "table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <sstream>

#include <crond_schedule.h>

#include "cli.h"
#include "schedule.h"

namespace crondctl {
namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string rendered(const std::string &module)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        throw Failure(std::string("cannot render ") + module + ": " + std::strerror(errno));
    do_module(out, module.c_str());
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace

std::vector<TableLine> planned_table()
{
    std::vector<TableLine> table;
    std::ifstream fragment(CROND_STATIC_LIST_PATH, std::ios::binary);
    std::stringstream text;
    text << fragment.rdbuf();
    for (const std::string &line : lines_of(text.str()))
        table.push_back({"fragment", std::nullopt, line});
    for (const std::string &name : listed_modules()) {
        // The rebuild renders every listed module but one, and no entry
        // that is not a module name.
        if (name == CROND_QUOTA_MODULE || !module_name_accepted(name))
            continue;
        for (const std::string &line : lines_of(rendered(name)))
            table.push_back({"module", name, line});
    }
    for (const std::string &line : lines_of(CROND_FIXED_CRONTAB_LINES))
        table.push_back({"fixed", std::nullopt, line});
    return table;
}

std::vector<std::string> live_crontab()
{
    std::ifstream in(CROND_CRONTAB_PATH, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return lines_of(text.str());
}

} // namespace crondctl
