// SPDX-License-Identifier: MIT
// Creation of one validated job as the next item of a module.
#include <cstdio>

#include "../device.h"
#include "../io.h"
#include "../text.h"
#include "../rules/line_rules.h"
#include "../rules/new_job.h"
#include "../rules/text_rules.h"
#include "config_db.h"
#include "store.h"

namespace crond {

void report_input_fail() noexcept
{
    console("ERROR: input fail\n");
}

bool write_item(const char *module, int index, const char *const *nodes, const char *const *values,
                size_t n) noexcept
{
    char path[TEXT_BYTES];
    for (size_t i = 0; i < n; i++) {
        if (!format(path, ITEM_NODE_FMT, module, index, nodes[i]) || xml_set_str(path, values[i]) < 0)
            return false;
    }
    return true;
}

bool append_item(const char *module, const char *const *nodes, const char *const *values, size_t n,
                 bool counted) noexcept
{
    // An item of an unlisted module would never reach the crontab.
    const int listed_at = list_module(module);
    if (listed_at < 0)
        return false;
    // The new item goes after the last existing one (ITEM_COUNT_FMT),
    // whatever wrote it: MODULE_COUNT_FMT alone would miss items added by
    // LIB_create_xml and point past the end after LIB_CROND_DEL.  Every path of an
    // accepted module name fits; were one cut, the empty path would make
    // the database call fail, which is the intent.
    char path[TEXT_BYTES];
    (void)format(path, ITEM_COUNT_FMT, module);
    const int items = xml_get_int(path);
    const int index = items < 0 ? 1 : items + 1;

    char count_path[TEXT_BYTES];
    char old_count[TEXT_BYTES];
    bool had_count = false;
    bool written = true;
    if (counted) {
        (void)format(count_path, MODULE_COUNT_FMT, module);
        had_count = read_value(count_path, old_count);
        char count[INT_TEXT_BYTES];
        (void)format(count, "%d", index); // sized for any int
        written = xml_set_str(count_path, count) >= 0;
    }
    if (written && write_item(module, index, nodes, values, n))
        return true;

    // Take back what this call wrote, so that no half item remains.
    if (counted) {
        if (had_count)
            xml_set_str(count_path, old_count);
        else
            xml_del(count_path);
    }
    if (format(path, ITEM_FMT, module, index))
        xml_del(path);
    if (listed_at > 0 && format(path, LIST_ENTRY_FMT, listed_at))
        xml_del(path);
    return false;
}

bool holds_job(const char *module, const char *const (&values)[ITEM_NODE_COUNT]) noexcept
{
    // An item of a module that is not listed never reaches the crontab: the
    // job is then added, and the module listed, as for a new one.
    const int listed = xml_get_int(LIST_COUNT_PATH);
    if (listed <= 0 || list_position(module, listed) == 0)
        return false;
    char path[TEXT_BYTES];
    (void)format(path, ITEM_COUNT_FMT, module); // an accepted name fits
    const int n = xml_get_int(path);
    for (int i = 1; i <= n; i++) {
        bool same = true;
        // The command first: it tells most items apart with one read.
        for (size_t k = ITEM_NODE_COUNT; same && k-- > 0;) {
            char value[COMMAND_BYTES];
            same = format(path, ITEM_NODE_FMT, module, i, ITEM_NODES[k]) && read_value(path, value) &&
                   equal(value, values[k]);
        }
        if (same)
            return true;
    }
    return false;
}

Creation create_job(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                    const char *weekday, const char *run, const char *module) noexcept
{
    const bool acceptable = fields_accepted(minute, hour, day, month, weekday) && command_text_ok(run) &&
                            storable_text(run) && storable_text(method);
    Creation c{acceptable ? Stored::failed : Stored::refused, -1};
    if (acceptable) {
        const char *const values[] = {method, minute, hour, day, month, weekday, run};
        static_assert(sizeof values / sizeof values[0] == ITEM_NODE_COUNT);
        if (append_item(module, ITEM_NODES, values, ITEM_NODE_COUNT, false)) {
            c.stored = Stored::yes;
            c.save = save_config();
            return c;
        }
    }
    report_input_fail();
    return c;
}

} // namespace crond
