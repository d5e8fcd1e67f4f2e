// SPDX-License-Identifier: MIT
#include "table_plan.h"

#include "../device.h"
#include "../text.h"
#include "text_rules.h"

namespace crond {

static_assert(PLAN_NAME_BYTES == MODULE_NAME_BYTES);

bool module_renders(const char *name) noexcept
{
    // A list entry that breaks the module name rule is skipped, not treated as an error.
    return !equal(name, QUOTA_MODULE) && module_name_ok(name);
}

} // namespace crond
