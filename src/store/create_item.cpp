// Creation of one validated job as the next item of a module.
#include <climits>
#include <cstdio>

#include "../device.h"
#include "../text.h"
#include "../rules/line_rules.h"
#include "../rules/new_job.h"
#include "../rules/text_rules.h"
#include "config_db.h"
#include "store.h"

namespace crond {

void report_input_fail() noexcept
{
    std::fputs("ERROR: input fail\n", stdout);
    std::fflush(stdout);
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

namespace {

// append_schedule_item's result when the database refused a write; the
// item is then removed again.
constexpr int STORE_REFUSED = INT_MIN;

int append_schedule_item(const char *method, const char *minute, const char *hour, const char *day,
                         const char *month, const char *weekday, const char *run, const char *module) noexcept
{
    // An item of an unlisted module would never reach the crontab.
    const int listed_at = list_module(module);
    if (listed_at < 0)
        return STORE_REFUSED;
    char path[TEXT_BYTES];
    // Every path of an accepted module name fits; were one cut, the empty
    // path would make the database call fail, which is the intent.
    (void)format(path, ITEM_COUNT_FMT, module);
    const int n = xml_get_int(path);
    const int index = n < 0 ? 1 : n + 1;

    const char *const values[] = {method, minute, hour, day, month, weekday, run};
    static_assert(sizeof values / sizeof values[0] == ITEM_NODE_COUNT);
    if (write_item(module, index, ITEM_NODES, values, ITEM_NODE_COUNT))
        return save_config();

    // Take back what this call wrote, so that no half item remains.
    if (format(path, ITEM_FMT, module, index))
        xml_del(path);
    if (listed_at > 0 && format(path, LIST_ENTRY_FMT, listed_at))
        xml_del(path);
    return STORE_REFUSED;
}

} // namespace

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
        c.save = append_schedule_item(method, minute, hour, day, month, weekday, run, module);
        if (c.save != STORE_REFUSED) {
            c.stored = Stored::yes;
            return c;
        }
        c.save = -1;
    }
    report_input_fail();
    return c;
}

} // namespace crond
