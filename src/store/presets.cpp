// SPDX-License-Identifier: MIT
// The schedules of the built-in modules "rtc", "ddns" and "smart".
#include "../device.h"
#include "../text.h"
#include "../rules/text_rules.h"
#include "config_db.h"
#include "store.h"

namespace crond {
namespace {

constexpr size_t SMART_VALUES = 8; // the item nodes and the slot
inline constexpr const char *SMART_NODES[SMART_VALUES] = {CROND_METHOD_NODE, CROND_TIME_NODES, CROND_RUN_NODE,
                                                          CROND_SLOT_NODE};

void set_count(const char *module, const char *count) noexcept
{
    char path[TEXT_BYTES];
    (void)format(path, MODULE_COUNT_FMT, module); // a preset's own name: it fits
    // The count node is the presets' own bookkeeping; a refused write of it
    // leaves the items, which the crontab writer reads, as they are.
    (void)xml_set_str(path, count);
}

} // namespace

// The rtc and ddns presets write fixed texts in place: their result is the
// save's, and a write the database refuses shows in what the next rebuild
// renders, as for any write outside item creation.  The order of the count
// and the listing differs between the two and is kept exactly: the
// database sees each preset's writes in one fixed order.
int rtc_preset() noexcept
{
    static const char *const sync[] = {"1", "32", "2", "*", "*", "*", "/usr/sbin/rtc -s"};
    static const char *const check[] = {"3", "30", "2", "2", "*", "*", "/usr/sbin/rtc -c"};
    set_count(RTC_MODULE, "2");
    (void)list_module(RTC_MODULE);
    (void)write_item(RTC_MODULE, 1, ITEM_NODES, sync, 7);
    (void)write_item(RTC_MODULE, 2, ITEM_NODES, check, 7);
    return save_config();
}

int ddns_preset() noexcept
{
    static const char *const update[] = {"5", "*/10", "*", "*", "*", "*", "/usr/sbin/ddns-start&"};
    (void)list_module(DDNS_MODULE);
    set_count(DDNS_MODULE, "1");
    (void)write_item(DDNS_MODULE, 1, ITEM_NODES, update, 7);
    return save_config();
}

int smart_preset(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                 const char *weekday, const char *run, const char *slot) noexcept
{
    const char *const values[SMART_VALUES] = {method, minute, hour, day, month, weekday, run, slot};
    for (const char *v : values) {
        if (!storable_text(v))
            return -1;
    }
    // The values stay unvalidated: the crontab writer leaves out an item
    // that would break its line.  The count node records the new item's
    // index.
    if (!append_item(SMART_MODULE, SMART_NODES, values, SMART_VALUES, true))
        return -1;
    return save_config();
}

} // namespace crond
