// One module's items as crontab lines.
#include <cstdio>
#include <cstring>

#include "../device.h"
#include "../store/config_db.h"
#include "../text.h"
#include "../rules/fields.h"
#include "../rules/line_rules.h"
#include "crontab.h"

namespace crond {
namespace {

struct CrontabEntry {
    char fields[TIME_FIELDS][FIELD_BYTES];      // as stored
    char written[TIME_FIELDS][WRITTEN_FIELD_BYTES]; // as cron reads them alike
    char command[COMMAND_BYTES];
};

// The paths of one module's item nodes: "/system_mgr/crond/MODULE/item:" is
// formatted once, each item's number and node name are written after it.
// A rebuild reads six nodes of every item, so this is the hot path.
class ItemPaths {
public:
    bool start(const char *module) noexcept
    {
        if (!format(text_, ITEM_PREFIX_FMT, module))
            return false;
        module_end_ = std::strlen(text_);
        return true;
    }

    bool item(int index) noexcept
    {
        char digits[INT_TEXT_BYTES];
        if (!decimal(index, digits) || !copy_at(text_, module_end_, digits))
            return false;
        item_end_ = module_end_ + std::strlen(digits);
        return copy_at(text_, item_end_++, "/");
    }

    const char *node(const char *name) noexcept { return copy_at(text_, item_end_, name) ? text_ : nullptr; }

private:
    // An accepted module name, the largest item number and the longest node
    // name (the method's): the rebuild nests this in every operation's stack.
    char text_[sizeof ITEM_PREFIX_FMT + MODULE_NAME_MAX + INT_CHARS_MAX + sizeof "/" CROND_METHOD_NODE];
    size_t module_end_ = 0;
    size_t item_end_ = 0;
};

// Reads item INDEX; false when it cannot be written as one faithful line,
// so that a bad item never shifts, cuts or breaks a line.  A value too long
// for its place does not fit the read and leaves the item out.
bool read_entry(ItemPaths &paths, int index, CrontabEntry &e) noexcept
{
    if (!paths.item(index))
        return false;
    for (int f = 0; f < 5; f++) {
        const char *path = paths.node(TIME_NODES[f]);
        if (!path || !read_value(path, e.fields[f]) || !field_text_ok(e.fields[f]))
            return false;
    }
    const char *path = paths.node(RUN_NODE);
    if (!path || !read_value(path, e.command) || !command_runs_as_stored(e.command))
        return false;
    // A field that is not crontab syntax would make some daemons run the
    // job every minute, others never, others drop the whole table.
    const char *const stored[TIME_FIELDS] = {e.fields[0], e.fields[1], e.fields[2], e.fields[3], e.fields[4]};
    int field;
    return write_time_fields(stored, e.written, field) == nullptr;
}

// Appends TEXT and then END at LINE + N.
void put(char *line, size_t &n, const char *text, char end) noexcept
{
    const size_t len = std::strlen(text);
    std::memcpy(line + n, text, len);
    n += len;
    line[n++] = end;
}

// "minute hour day month weekday command\n", written at once.
void write_line(FILE *stream, const CrontabEntry &e) noexcept
{
    // Each field with its blank, the command with its line end: the entry's
    // own limits bound the line.
    char line[TIME_FIELDS * WRITTEN_FIELD_BYTES + COMMAND_BYTES];
    size_t n = 0;
    for (const char *field : e.written)
        put(line, n, field, ' ');
    put(line, n, e.command, '\n');
    std::fwrite(line, 1, n, stream);
}

} // namespace

int write_module(FILE *stream, const char *module) noexcept
{
    char path[sizeof ITEM_COUNT_FMT + MODULE_NAME_MAX];
    ItemPaths paths;
    if (!format(path, ITEM_COUNT_FMT, module) || !paths.start(module))
        return 0;
    const int n = xml_get_int(path);
    int lines = 0;
    for (int i = 1; i <= n; i++) {
        CrontabEntry e;
        if (!read_entry(paths, i, e))
            continue;
        write_line(stream, e);
        lines++;
    }
    return lines;
}

} // namespace crond
