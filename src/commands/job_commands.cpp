// The job commands: each carries one change through the tree, the crontab,
// the daemon, the saved file and the flash copy.
#include <crond_schedule.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../device.h"
#include "../store/config_db.h"
#include "../text.h"

namespace crond {
namespace {

// Copies the saved configuration into the persistent area on flash.
int persist_to_flash() noexcept
{
    std::fflush(stdout);
    return std::system(PERSIST_COMMAND);
}

// Reads at most DEL_PATH_BYTES - 1 bytes of the node's text; a longer text is
// cut, which for a pattern search can only miss a match, never add one.
void read_prefix(const char *path, char (&buf)[DEL_PATH_BYTES]) noexcept
{
    buf[0] = '\0';
    if (xml_get_str(path, sizeof buf, buf) < 0)
        buf[0] = '\0';
}

bool listed(const char *module, int count) noexcept
{
    char path[DEL_PATH_BYTES];
    char name[DEL_PATH_BYTES];
    for (int k = 1; k <= count; k++) {
        format(path, LIST_ENTRY_FMT, k);
        read_prefix(path, name);
        if (equal(name, module))
            return true;
    }
    return false;
}

} // namespace
} // namespace crond

int LIB_CROND_ADD(int type, const char *module, const char *command, int weekday, int day, int hour) noexcept
{
    using namespace crond;
    // A number too long for its field leaves the field empty, which the
    // validation refuses when the job type uses it.
    char w[FIELD_BYTES], d[FIELD_BYTES], h[FIELD_BYTES];
    format(w, "%d", weekday);
    format(d, "%d", day);
    format(h, "%d", hour);
    if (!module_name_ok(module))
        return -1;
    switch (type) {
    case CROND_DAILY:
        LIB_create_xml("3", "0", h, "*", "*", "*", command, module);
        break;
    case CROND_WEEKLY:
        LIB_create_xml("2", "0", h, "*", "*", w, command, module);
        break;
    case CROND_MONTHLY:
        LIB_create_xml("1", "0", h, d, "*", "*", command, module);
        break;
    default:
        return -1;
    }
    LIB_do_ctc();
    save_config(); // again, so that the file also holds the rebuild's list repair
    return persist_to_flash();
}

int LIB_CROND_DEL(const char *module, const char *pattern) noexcept
{
    using namespace crond;
    char wanted[DEL_PATH_BYTES];
    // A cut pattern would match more jobs than the caller named.
    if (!module_name_ok(module) || !pattern || !copy(wanted, pattern))
        return -1;
    const int count = xml_get_int(LIST_COUNT_PATH);
    if (count == 0)
        return 0;
    // A failed count query is taken as a listed module.
    if (count > 0 && !listed(module, count))
        return -1;

    char path[DEL_PATH_BYTES];
    char run[DEL_PATH_BYTES];
    format(path, ITEM_COUNT_FMT, module);
    int items = xml_get_int(path);
    for (int p = 1; p <= items;) {
        format(path, ITEM_NODE_FMT, module, p, "run");
        read_prefix(path, run);
        if (!std::strstr(run, wanted)) {
            p++;
            continue;
        }
        format(path, ITEM_FMT, module, p);
        xml_del(path);
        format(path, ITEM_COUNT_FMT, module);
        const int left = xml_get_int(path);
        // The next item moved into P, unless the deletion changed nothing.
        if (left >= items)
            p++;
        items = left;
    }
    save_config();
    LIB_do_ctc();
    return persist_to_flash();
}

int LIB_CROND_DELALL(const char *module) noexcept
{
    using namespace crond;
    if (!module_name_ok(module))
        return -1;
    LIB_do_delete_xml(module);
    LIB_do_ctc();
    save_config();
    return persist_to_flash();
}
