// SPDX-License-Identifier: MIT
#include "schedule.h"

#include <cstdio>
#include <cstdlib>

#include <crond_schedule.h>
#include <xmldbc.h>

namespace schedule {

// Fills the module list and captures a module's lines through an in-memory stream. A failed write
// ends list() at once as a fatal test failure.
void list(const std::vector<std::string> &names)
{
    for (size_t i = 0; i < names.size(); i++)
        ASSERT_EQ(xml_set_str(("/system_mgr/crond/list/name:" + std::to_string(i + 1)).c_str(), names[i].c_str()),
                  0);
}

std::string render(const char *module)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    do_module(out, module);
    // Closing flushes the stream and settles text and size.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace schedule
