// One module's items as crontab lines.
#include <crond_schedule.h>

#include <cstdio>

#include "../device.h"
#include "../store/config_db.h"
#include "../text.h"

namespace crond {
namespace {

struct CrontabEntry {
    char fields[5][FIELD_BYTES];
    char command[COMMAND_BYTES];
};

// Reads item INDEX of MODULE; false when it cannot be written as one
// faithful line, so that a bad item never shifts, cuts or breaks a line.
bool read_entry(const char *module, int index, CrontabEntry &e) noexcept
{
    char path[PATH_MAX_BYTES];
    char value[PATH_MAX_BYTES];
    for (int f = 0; f < 5; f++) {
        const char node[] = {static_cast<char>('1' + f), '\0'};
        if (!format(path, ITEM_NODE_FMT, module, index, node) || !read_value(path, value) ||
            !field_text_ok(value) || !copy(e.fields[f], value))
            return false;
    }
    return format(path, ITEM_NODE_FMT, module, index, "run") && read_value(path, value) &&
           command_text_ok(value) && copy(e.command, value);
}

} // namespace
} // namespace crond

int do_module(FILE *stream, const char *module) noexcept
{
    using namespace crond;
    if (!stream || !module_name_ok(module))
        return -1;
    char path[PATH_MAX_BYTES];
    format(path, ITEM_COUNT_FMT, module);
    const int n = xml_get_int(path);
    int lines = 0;
    for (int i = 1; i <= n; i++) {
        CrontabEntry e;
        if (!read_entry(module, i, e))
            continue;
        std::fprintf(stream, "%s %s %s %s %s %s\n", e.fields[0], e.fields[1], e.fields[2], e.fields[3], e.fields[4],
                     e.command);
        lines++;
    }
    return lines;
}
