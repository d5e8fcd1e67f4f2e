// SPDX-License-Identifier: MIT
// The module list: which modules the crontab rebuild visits, in order.
#include "../device.h"
#include "../text.h"
#include "config_db.h"
#include "store.h"

namespace crond {

int list_position(const char *name, int count) noexcept
{
    // An entry too long for a module name cannot equal NAME.
    char path[LIST_ENTRY_PATH_BYTES];
    char entry[MODULE_NAME_BYTES];
    for (int k = 1; k <= count; k++) {
        (void)format(path, LIST_ENTRY_FMT, k); // sized for any K
        if (read_value(path, entry) && equal(entry, name))
            return k;
    }
    return 0;
}

int list_module(const char *name) noexcept
{
    const int count = xml_get_int(LIST_COUNT_PATH);
    if (count < 0)
        return count;
    if (list_position(name, count) > 0)
        return 0;
    char path[LIST_ENTRY_PATH_BYTES];
    (void)format(path, LIST_ENTRY_FMT, count + 1); // sized for any K
    const int r = xml_set_str(path, name);
    return r < 0 ? r : count + 1;
}

Removal delete_module(const char *module) noexcept
{
    char path[TEXT_BYTES];
    const int count = xml_get_int(LIST_COUNT_PATH);
    if (const int k = list_position(module, count); k > 0) {
        (void)format(path, LIST_ENTRY_FMT, k); // sized for any K
        xml_del(path);
    }
    // Listed or not, the module's items and count go.
    (void)format(path, MODULE_FMT, module); // an accepted name fits
    xml_del(path);
    return {count >= 0, save_config()};
}

} // namespace crond
