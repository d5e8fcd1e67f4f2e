// SPDX-License-Identifier: MIT
// The crontab as a rebuild would write it, line by line with its source,
// the live one, and the items it holds where a rebuild puts them.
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

#include "table_plan.h"

#include "errors.h"
#include "schedule.h"

namespace crondctl {
namespace {

// A newline at the end adds no empty line, but one in the middle counts: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Captures what do_module() prints by handing it a stream that writes to memory, so the lines come
// from the library's own writer and not from a second copy of its format.
std::string rendered(const std::string &module)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        throw Failure(std::string("cannot render ") + module + ": " + std::strerror(errno));
    do_module(out, module.c_str());
    // The text and size are only sure to be up to date once the stream is flushed or closed, so
    // the close must come before the copy. The buffer then belongs to this function, which frees
    // it.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

// The table's plan in memory, each line with its source.
class TableInMemory {
public:
    // Keeps references to both vectors, so they must outlive this object, and the list must not
    // change while the plan runs.
    TableInMemory(std::vector<TableLine> &table, const std::vector<std::string> &listed)
        : table_(table), listed_(listed)
    {
    }

    // A fragment that cannot be read shows as none.
    bool fragment()
    {
        std::ifstream in(CROND_STATIC_LIST_PATH, std::ios::binary);
        std::stringstream text;
        // If the file could not be opened, nothing is copied, the text stays empty and no line is
        // added.
        text << in.rdbuf();
        for (const std::string &line : lines_of(text.str()))
            table_.push_back({"fragment", std::nullopt, line});
        return true;
    }

    bool entry(int k, char (&name)[crond::PLAN_NAME_BYTES])
    {
        // The plan counts entries from 1, the vector from 0.
        const std::string &listed = listed_[static_cast<size_t>(k) - 1];
        // The array must also hold the terminating null, so a name as long as the array is already
        // too long. It is turned down whole, never cut to a different name.
        if (listed.size() >= sizeof name)
            return false;
        std::memcpy(name, listed.c_str(), listed.size() + 1);
        return true;
    }

    void module(const char *name)
    {
        for (const std::string &line : lines_of(rendered(name)))
            table_.push_back({"module", name, line});
    }

    bool fixed(const char *lines)
    {
        for (const std::string &line : lines_of(lines))
            table_.push_back({"fixed", std::nullopt, line});
        return true;
    }

private:
    std::vector<TableLine> &table_;
    const std::vector<std::string> &listed_;
};

} // namespace

std::vector<TableLine> planned_table()
{
    // One reading of the list supplies both the count given to the plan and the names that entry()
    // hands out, so the two cannot disagree.
    const std::vector<std::string> listed = listed_modules();
    std::vector<TableLine> table;
    TableInMemory sink(table, listed);
    crond::write_table_plan(sink, static_cast<int>(listed.size()));
    return table;
}

std::vector<std::string> live_crontab()
{
    std::ifstream in(CROND_CRONTAB_PATH, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return lines_of(text.str());
}

ItemSet held_by_live_crontab()
{
    ItemSet held;
    const std::vector<std::string> live = live_crontab();
    std::vector<std::string> fragment;
    for (const TableLine &l : planned_table())
        if (l.source == "fragment")
            fragment.push_back(l.text);
    // The fragment is skipped only when the live table starts with all of its lines; otherwise the
    // search begins at the top. Skipping it keeps a fragment line that equals a job's line from
    // being taken for that job.
    size_t at = 0;
    if (live.size() >= fragment.size() && std::equal(fragment.begin(), fragment.end(), live.begin()))
        at = fragment.size();
    for (const Module &m : read_schedule(std::nullopt)) {
        if (!m.not_rendered.empty())
            continue;
        for (const Item &it : m.items) {
            if (it.line.empty())
                continue;
            // Searches forward from the last match only, which enforces the order. With live lines
            // A, X, B and items A, B, the first match moves the start to 1 and B is found at 2. An
            // item that is not found leaves the start alone, so later items can still match.
            const auto found = std::find(live.begin() + static_cast<long>(at), live.end(), it.line);
            if (found != live.end()) {
                held.insert({m.name, it.index});
                // Stepping past the match uses that line up: two items with the same line need two
                // copies of it.
                at = static_cast<size_t>(found - live.begin()) + 1;
            }
        }
    }
    return held;
}

} // namespace crondctl
