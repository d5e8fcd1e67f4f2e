// SPDX-License-Identifier: MIT
// The whole crontab from the schedule tree, and the daemon restart.
#include <cstdio>

#include <crond_schedule.h>

#include "../device.h"
#include "../start/shell.h"
#include "../store/config_db.h"
#include "../rules/table_plan.h"
#include "../rules/text_rules.h"
#include "../text.h"
#include "../store/store.h"
#include "crontab.h"
#include "table_file.h"

namespace crond {
namespace {

// The first rebuild in a process repairs the module list once.
bool list_repair_pending = true;

// Re-lists entries found between list position FIRST and the last position
// the repair examines, and removes them from there.
void repair_list(int first) noexcept
{
    char path[LIST_ENTRY_PATH_BYTES];
    char name[TEXT_BYTES];
    char moved[TEXT_BYTES] = "";
    int moved_from = 0;
    for (int k = first; k <= LIST_REPAIR_LAST_SLOT;) {
        (void)format(path, LIST_ENTRY_FMT, k); // sized for any K
        if (!read_value(path, name) || !*name) {
            k++;
            continue;
        }
        // A deletion that left the same entry in place would hold the pass
        // at this position for ever.
        if (k == moved_from && equal(name, moved)) {
            k++;
            continue;
        }
        // Re-listed at the end of the list; a name the list refuses is
        // dropped from here all the same, as it could never be rendered.
        if (module_name_ok(name))
            (void)list_module(name);
        xml_del(path);
        (void)copy(moved, name); // the same size as NAME
        moved_from = k;
    }
}

// The table's plan written into the new table.  A failed write shows in
// the stream's error flag, which NewTable::replace() checks.
class TableWriter {
public:
    explicit TableWriter(FILE *stream) noexcept : stream_(stream) {}

    bool fragment() noexcept { return copy_fragment(stream_); }

    // A name too long for a module name does not fit: no module to render.
    bool entry(int k, char (&name)[PLAN_NAME_BYTES]) noexcept
    {
        char path[LIST_ENTRY_PATH_BYTES];
        (void)format(path, LIST_ENTRY_FMT, k); // sized for any K
        return read_value(path, name);
    }

    void module(const char *name) noexcept { write_module(stream_, name); }

    bool fixed(const char *lines) noexcept
    {
        std::fputs(lines, stream_);
        return true;
    }

private:
    FILE *stream_;
};

// The table for the modules listed at positions 1 to COUNT as the new
// table; false when it did not replace the old.
bool write_table(int count, bool lock_held) noexcept
{
    if (lock_held)
        remove_dead_tables();
    NewTable table;
    if (!table.create())
        return false;
    TableWriter writer(table.stream());
    return write_table_plan(writer, count) && table.replace();
}

} // namespace

int rebuild(bool lock_held) noexcept
{
    int count = xml_get_int(LIST_COUNT_PATH);
    if (list_repair_pending) {
        list_repair_pending = false;
        // Without a count there is no end of the list to start from.
        if (count >= 0)
            repair_list(count + 1);
        count = xml_get_int(LIST_COUNT_PATH);
    }
    // A tree that cannot be read (a configuration file torn by another
    // tool) would give a table without a single job: the table and the
    // daemon keep what they have.
    if (count < 0)
        return CROND_E_CRONTAB;

    // The daemon keeps the table it has unless the whole new one is in place.
    if (!write_table(count, lock_held))
        return CROND_E_CRONTAB;
    return run_shell(RESTART_CROND_COMMAND);
}

} // namespace crond
