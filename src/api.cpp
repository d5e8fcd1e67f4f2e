// SPDX-License-Identifier: MIT
// The thirteen exported operations: each takes the change lock where it
// changes anything, judges the module name it is given (the one place that
// does: everything below takes the name as judged), and forwards to the
// library's own function.  Inside the library only those are called, never
// an exported name, which a calling program could replace.
#include <crond_schedule.h>
#include <pthread.h>

#include "commands/commands.h"
#include "device.h"
#include "crontab/crontab.h"
#include "lock/change_lock.h"
#include "proc/census.h"
#include "rules/new_job.h"
#include "rules/text_rules.h"
#include "store/store.h"

using crond::module_name_ok;

namespace {

// A thread cancelled inside a call would keep the lock, a mutex or a
// half-made change for ever (nothing unwinds without exceptions): as the C
// library's system() does, cancellation waits for the end of the call, and
// a cancel asked meanwhile takes effect after it.
class CancelDeferred {
public:
    CancelDeferred() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
    ~CancelDeferred() { pthread_setcancelstate(old_, nullptr); }
    CancelDeferred(const CancelDeferred &) = delete;
    CancelDeferred &operator=(const CancelDeferred &) = delete;

private:
    int old_ = PTHREAD_CANCEL_ENABLE;
};

} // namespace

void inc_module_count(const char *name) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    // inc_module_count has no result to give; a refused name changes
    // nothing.
    if (lock.acquired() && module_name_ok(name))
        (void)crond::list_module(name);
}

int LIB_do_delete_xml(const char *module) noexcept
{
    CancelDeferred no_cancel;
    if (!module_name_ok(module))
        return -1;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    return lock.acquired() ? crond::delete_module(module).save : lock.refusal();
}

int check_input(const char *minute, const char *hour, const char *day, const char *month,
                const char *weekday) noexcept
{
    CancelDeferred no_cancel;
    return crond::fields_accepted(minute, hour, day, month, weekday);
}

int LIB_create_xml(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                   const char *weekday, const char *run, const char *module) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    if (!lock.acquired())
        return lock.refusal();
    if (!module_name_ok(module)) {
        crond::report_input_fail();
        return -1;
    }
    const crond::Creation c = crond::create_job(method, minute, hour, day, month, weekday, run, module);
    return c.stored == crond::Stored::yes ? c.save : -1;
}

int create_rtc_xml(void) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    return lock.acquired() ? crond::rtc_preset() : lock.refusal();
}

int LIB_create_ddns_xml(void) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    return lock.acquired() ? crond::ddns_preset() : lock.refusal();
}

int LIB_create_smart_xml(const char *method, const char *minute, const char *hour, const char *day, const char *month,
                         const char *weekday, const char *run, const char *slot) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    return lock.acquired() ? crond::smart_preset(method, minute, hour, day, month, weekday, run, slot) : lock.refusal();
}

int do_module(FILE *stream, const char *module) noexcept
{
    CancelDeferred no_cancel;
    if (!stream || !module_name_ok(module))
        return -1;
    return crond::write_module(stream, module);
}

int LIB_do_ctc(void) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    return lock.acquired() ? crond::rebuild(crond::change_lock_held()) : lock.refusal();
}

int LIB_CROND_ADD(int type, const char *module, const char *command, int weekday, int day, int hour) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    if (!lock.acquired())
        return lock.refusal();
    if (!module_name_ok(module))
        return -1;
    return crond::add_job(type, module, command, weekday, day, hour, crond::change_lock_held());
}

int LIB_CROND_DEL(const char *module, const char *pattern) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    if (!lock.acquired())
        return lock.refusal();
    return module_name_ok(module) ? crond::delete_jobs(module, pattern, crond::change_lock_held()) : -1;
}

int LIB_CROND_DELALL(const char *module) noexcept
{
    CancelDeferred no_cancel;
    crond::ChangeLock lock(crond::LOCK_WAIT_MS);
    if (!lock.acquired())
        return lock.refusal();
    return module_name_ok(module) ? crond::delete_all(module, crond::change_lock_held()) : -1;
}

int check_ps(const char *name) noexcept
{
    CancelDeferred no_cancel;
    return crond::count_processes(name);
}
