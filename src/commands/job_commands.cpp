// SPDX-License-Identifier: MIT
// The job commands: each carries one change through the tree, the crontab,
// the daemon, the saved file and the flash copy.
#include <cstdio>
#include <sys/stat.h>

#include <crond_schedule.h>

#include "../crontab/crontab.h"
#include "../device.h"
#include "../rules/removal.h"
#include "../start/shell.h"
#include "../store/config_db.h"
#include "../store/store.h"
#include "../text.h"
#include "commands.h"

namespace crond {

static_assert(DEL_TEXT_BYTES - 1 == REMOVAL_SEARCHED_BYTES, "a command is read as far as a removal searches it");

namespace {

// The flash copy holds at least as much as the saved file: a copy that
// access_mtd cut short (a full flash, a size limit) is no copy.
bool flash_copy_whole() noexcept
{
    struct stat saved, copy;
    return stat(CONFIG_XML_PATH, &saved) == 0 && stat(FLASH_COPY_PATH, &copy) == 0 && copy.st_size >= saved.st_size;
}

// Copies the saved configuration into the persistent area on flash.
int persist_to_flash() noexcept
{
    const int status = run_shell(PERSIST_COMMAND);
    return status == 0 && !flash_copy_whole() ? -1 : status;
}

// A command's result.  Every step runs whatever failed before it; only the
// flash copy waits for a good save.  The result tells first whether the
// change was made, then whether it reached the saved file, then the first
// later step that failed: a caller can always tell whether its change is
// stored, and a result that says it is not is never followed by the
// change turning up in the file.
class Outcome {
public:
    // The change was refused (CROND_E_JOB), or the tree could not be read
    // or written (CROND_E_TREE).
    void fail(int code) noexcept
    {
        if (code_ == 0)
            code_ = code;
    }

    void rebuilt(int status) noexcept
    {
        if (status == CROND_E_CRONTAB)
            fail(CROND_E_CRONTAB);
        else if (status != 0)
            fail(CROND_E_RESTART);
    }

    // A save made after the change: once one succeeded, the change is in
    // the saved file, whatever a later save gives.
    void saved(int status) noexcept
    {
        last_save_ok_ = status >= 0;
        in_file_ = in_file_ || last_save_ok_;
    }

    // A file the command did not save never replaces the good copy on
    // flash: after a torn or refused save it may be unreadable.
    int finish() noexcept
    {
        int copy = CROND_E_FLASH;
        if (last_save_ok_) {
            const int status = persist_to_flash();
            copy = status == -1 ? CROND_E_FLASH : status;
        }
        if (code_ == CROND_E_JOB || code_ == CROND_E_TREE)
            return code_;
        if (!in_file_)
            return CROND_E_SAVE;
        return code_ != 0 ? code_ : copy;
    }

private:
    int code_ = 0;
    bool in_file_ = false;
    bool last_save_ok_ = false;
};

} // namespace

int add_job(int type, const char *module, const char *command, int weekday, int day, int hour, bool lock_held) noexcept
{
    // A number too long for its field leaves the field empty, which the
    // validation refuses when the job type uses it.
    char w[FIELD_BYTES], d[FIELD_BYTES], h[FIELD_BYTES];
    (void)format(w, "%d", weekday);
    (void)format(d, "%d", day);
    (void)format(h, "%d", hour);
    const char *method;
    const char *day_field = "*", *weekday_field = "*";
    switch (type) {
    case CROND_DAILY:
        method = DAILY_METHOD;
        break;
    case CROND_WEEKLY:
        method = WEEKLY_METHOD;
        weekday_field = w;
        break;
    case CROND_MONTHLY:
        method = MONTHLY_METHOD;
        day_field = d;
        break;
    default:
        return -1;
    }
    Outcome o;
    // A retry after any result, or the same job asked for twice, stores it
    // once: the rest of the command still runs, so that it reaches the
    // crontab, the file and the flash copy.
    const char *const job[ITEM_NODE_COUNT] = {method, "0", h, day_field, "*", weekday_field, command};
    if (!command || !holds_job(module, job)) {
        const Creation c = create_job(method, "0", h, day_field, "*", weekday_field, command, module);
        if (c.stored == Stored::refused)
            o.fail(CROND_E_JOB);
        else if (c.stored == Stored::failed)
            o.fail(CROND_E_TREE);
        else
            o.saved(c.save);
    }
    o.rebuilt(rebuild(lock_held));
    // Saved again after the rebuild, so that the file also holds the list
    // repair the rebuild may have made.
    o.saved(save_config());
    return o.finish();
}

int delete_jobs(const char *module, const char *pattern, bool lock_held) noexcept
{
    char wanted[DEL_TEXT_BYTES];
    // A cut pattern would match more jobs than the caller named.
    if (!pattern || !copy(wanted, pattern))
        return -1;
    const int count = xml_get_int(LIST_COUNT_PATH);
    if (count == 0)
        return 0;
    Outcome o;
    // A failed count query is taken as a listed module.
    if (count < 0)
        o.fail(CROND_E_TREE);
    else if (list_position(module, count) == 0)
        return -1;

    char path[DEL_TEXT_BYTES];
    char run[DEL_TEXT_BYTES];
    (void)format(path, ITEM_COUNT_FMT, module);
    int items = xml_get_int(path);
    if (items < 0)
        o.fail(CROND_E_TREE);
    for (int p = 1; p <= items;) {
        (void)format(path, ITEM_NODE_FMT, module, p, RUN_NODE);
        read_value_cut(path, run);
        if (!removal_matches(run, wanted)) {
            p++;
            continue;
        }
        (void)format(path, ITEM_FMT, module, p);
        xml_del(path);
        (void)format(path, ITEM_COUNT_FMT, module);
        const int left = xml_get_int(path);
        // The next item moved into P, unless the deletion changed nothing.
        if (left >= items)
            p++;
        items = left;
    }
    // Saved before the rebuild: a list repair that the rebuild makes reaches
    // the file only with a later save.
    o.saved(save_config());
    o.rebuilt(rebuild(lock_held));
    return o.finish();
}

int delete_all(const char *module, bool lock_held) noexcept
{
    Outcome o;
    const Removal r = delete_module(module);
    if (!r.read)
        o.fail(CROND_E_TREE);
    o.saved(r.save);
    o.rebuilt(rebuild(lock_held));
    // Saved again after the rebuild, as after adding a job.
    o.saved(save_config());
    return o.finish();
}

} // namespace crond
