// Creation of one validated job as the next item of a module.
#include <crond_schedule.h>

#include <cstdio>

#include "../device.h"
#include "../text.h"
#include "config_db.h"
#include "store.h"

namespace crond {

void report_input_fail() noexcept
{
    std::fputs("ERROR: input fail\n", stdout);
    std::fflush(stdout);
}

int append_schedule_item(const char *method, const char *minute, const char *hour, const char *day,
                         const char *month, const char *weekday, const char *run, const char *module) noexcept
{
    // An item of an unlisted module would never reach the crontab.
    const int listed_at = list_module(module);
    if (listed_at < 0)
        return STORE_REFUSED;
    char path[PATH_MAX_BYTES];
    format(path, ITEM_COUNT_FMT, module);
    const int n = xml_get_int(path);
    const int index = n < 0 ? 1 : n + 1;

    const char *values[] = {method, minute, hour, day, month, weekday, run};
    static_assert(sizeof values / sizeof values[0] == sizeof ITEM_NODES / sizeof ITEM_NODES[0]);
    for (size_t i = 0; i < sizeof values / sizeof values[0]; i++) {
        if (!format(path, ITEM_NODE_FMT, module, index, ITEM_NODES[i]) || xml_set_str(path, values[i]) < 0) {
            // Take back what this call wrote, so that no half item remains.
            if (i > 0 && format(path, ITEM_FMT, module, index))
                xml_del(path);
            if (listed_at > 0 && format(path, LIST_ENTRY_FMT, listed_at))
                xml_del(path);
            return STORE_REFUSED;
        }
    }
    return save_config();
}

} // namespace crond

int LIB_create_xml(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                   const char *weekday, const char *run, const char *module) noexcept
{
    using namespace crond;
    const bool acceptable = check_input(minute, hour, day, month, weekday) && command_text_ok(run) &&
                            storable_text(run) && storable_text(method) && module_name_ok(module);
    if (acceptable) {
        const int r = append_schedule_item(method, minute, hour, day, month, weekday, run, module);
        if (r != STORE_REFUSED)
            return r;
    }
    report_input_fail();
    return -1;
}
