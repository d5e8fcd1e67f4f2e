// SPDX-License-Identifier: MIT
// The schedules of the built-in modules "rtc", "ddns" and "smart".
#include "../device.h"
#include "../text.h"
#include "../rules/text_rules.h"
#include "config_db.h"
#include "store.h"

namespace crond {
namespace {

void set_count(const char *module, const char *count) noexcept
{
    char path[TEXT_BYTES];
    (void)format(path, MODULE_COUNT_FMT, module); // a preset's own name: it fits
    // MODULE_COUNT_FMT is the presets' own bookkeeping; a refused write of
    // it leaves the items, which the crontab writer reads, as they are.
    (void)xml_set_str(path, count);
}

// Writes one preset item: VALUES holds exactly one text per ITEM_NODES
// entry, so a node added to an item fails to compile here until each
// preset gives its value.
bool write_preset_item(const char *module, int index, const char *const (&values)[ITEM_NODE_COUNT]) noexcept
{
    return write_item(module, index, ITEM_NODES, values, ITEM_NODE_COUNT);
}

} // namespace

// The rtc and ddns presets write fixed texts in place: their result is the
// save's, and a write the database refuses shows in what the next rebuild
// renders, as for any write outside item creation.  The order of the count
// and the listing differs between the two and is kept exactly: the
// database sees each preset's writes in one fixed order.
int rtc_preset() noexcept
{
    static const char *const sync[] = {RTC_DAILY_METHOD, "32", "2", "*", "*", "*", RTC_SYNC_COMMAND};
    static const char *const check[] = {RTC_MONTHLY_METHOD, "30", "2", "2", "*", "*", RTC_CHECK_COMMAND};
    set_count(RTC_MODULE, "2");
    (void)list_module(RTC_MODULE);
    (void)write_preset_item(RTC_MODULE, 1, sync);
    (void)write_preset_item(RTC_MODULE, 2, check);
    return save_config();
}

int ddns_preset() noexcept
{
    static const char *const update[] = {DDNS_METHOD, "*/10", "*", "*", "*", "*", DDNS_UPDATE_COMMAND};
    (void)list_module(DDNS_MODULE);
    set_count(DDNS_MODULE, "1");
    (void)write_preset_item(DDNS_MODULE, 1, update);
    return save_config();
}

int smart_preset(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                 const char *weekday, const char *run, const char *slot) noexcept
{
    const char *const values[] = {method, minute, hour, day, month, weekday, run, slot};
    static_assert(sizeof values / sizeof values[0] == SMART_NODE_COUNT);
    for (const char *v : values) {
        if (!storable_text(v))
            return -1;
    }
    // The values stay unvalidated: the crontab writer leaves out an item
    // that would break its line.  MODULE_COUNT_FMT records the new item's
    // index (append_item's COUNTED).
    if (!append_item(SMART_MODULE, SMART_NODES, values, SMART_NODE_COUNT, true))
        return -1;
    return save_config();
}

} // namespace crond
