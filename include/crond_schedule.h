/* SPDX-License-Identifier: MIT */
/*
 * crond_schedule: scheduled jobs of the device, kept in the configuration
 * tree under "/system_mgr/crond" and rendered into root's crontab.
 *
 * A job is one crontab entry, five time fields and a command, owned by a
 * module ("rtc", "ddns", "smart", ...).  Jobs live at
 *
 *     /system_mgr/crond/list/name:K          the module list, in rebuild order
 *     /system_mgr/crond/MODULE/item:N/method a method code, stored, never read
 *     /system_mgr/crond/MODULE/item:N/1..5   minute hour day month weekday
 *     /system_mgr/crond/MODULE/item:N/run    the command cron runs
 *     /system_mgr/crond/MODULE/item:N/slot   "smart" only
 *     /system_mgr/crond/MODULE/count         item count kept by the presets
 *
 * Conventions shared by every operation:
 *  - Text arguments are NUL-terminated byte strings.  A null pointer is
 *    refused, never dereferenced.
 *  - A module name is one path segment: non-empty, without "/", ":" or "#",
 *    not "list", at most CROND_MODULE_NAME_MAX bytes of UTF-8 without control
 *    characters.  Any other name is refused with no change and no save.
 *  - Stored values must be UTF-8 without control characters other than tab,
 *    line feed and carriage return: the configuration file is XML.
 *  - Operations that end in a save of "/etc/NAS_CFG/config.xml" return the
 *    save's status (0 on success, negative on failure).  The rebuild and the
 *    job commands return 0 when every step did its job and otherwise the
 *    CROND_E_* value of the step that failed (below).  A refusal of the
 *    arguments gives -1 unless a function says otherwise.
 *  - Every operation that changes the tree, the crontab or the saved file
 *    holds one exclusive lock, shared by every process on the device and
 *    every thread of a process, from its first database read to its last
 *    shell command: device programs may call them at the same time, from
 *    one process or from several, from any thread.  The lock is a mutex of
 *    the process, then flock(2) on CROND_LOCK_PATH, created with mode 0600
 *    (an existing file of another owner or mode is replaced by a new one,
 *    never set right in place: a holder of the old file holds nothing) and
 *    opened (close-on-exec, links not followed) for each call only, so no
 *    child of the caller, nor the restarted cron daemon, ever holds it.  An
 *    operation that cannot have it within CROND_LOCK_WAIT_SECONDS changes
 *    nothing, runs no command and returns CROND_E_BUSY; one that finds a
 *    lock file another user could hold (a symbolic link, not a regular
 *    file, one of another owner or mode that cannot be replaced, a
 *    filesystem without flock) changes nothing and returns CROND_E_LOCK
 *    (inc_module_count() just returns).
 *    Only where no lock file can exist (a read-only root without one, no
 *    "/etc/NAS_CFG" folder) does the operation run without the device-wide
 *    lock, as a lone caller would.  do_module(), check_input() and
 *    check_ps() take no lock; they too may be called from any thread.
 *  - The caller's state is its own: every file the library creates gets a
 *    fixed mode whatever the umask, no signal disposition or mask of the
 *    process is changed, and the status of a shell command is found also
 *    when the caller ignores SIGCHLD or reaps children in a handler of its
 *    own (the command runs as a grandchild; no zombie is left).  Commands
 *    start in processes that share the caller's memory (clone with
 *    CLONE_VM, the shell with CLONE_VFORK as posix_spawn starts a
 *    program): the caller's memory is not copied and its atfork handlers
 *    do not run.  The calling thread is never suspended while a command
 *    runs: it waits in an ordinary read and waitpid, and its signal
 *    handlers run meanwhile.  Cancellation (pthread_cancel) is held off for
 *    the length of each call, as system() holds it off: a cancel asked
 *    meanwhile takes effect after the call.  The operations are not
 *    async-signal-safe: never call them from a signal handler.  No file
 *    the library opens gets descriptor 0, 1 or 2 (a closed one is filled
 *    with /dev/null), every descriptor it opens is close-on-exec, its
 *    console messages never raise SIGPIPE in the caller, and a child the
 *    caller forks never inherits its lock.
 *  - What the library starts (the shell running "killall crond ; crond" and
 *    the flash copy, and so crond and every job crond runs) gets the
 *    device's state, never the caller's: the environment, umask and
 *    resource limits of the running crond, else of init (process 1), else
 *    PATH=/sbin:/usr/sbin:/bin:/usr/bin, HOME=/, SHELL=/bin/sh, umask 022
 *    and the caller's limits; always the working folder "/", every signal
 *    at its default with none blocked, and /dev/null on descriptors 0, 1
 *    and 2 with no other descriptor open.  The programs are found on that
 *    environment's PATH.  A crond speaks for the device only if it is
 *    root's in every uid and runs a file only root can change: a process a
 *    user started, named or renamed crond, never does.  Whatever the
 *    source, no variable that changes what a program loads or a shell runs
 *    (LD_*, the C library's list for setuid programs, BASH_ENV, ENV,
 *    SHELLOPTS, BASHOPTS, PS4, CDPATH, IFS, bash functions) is handed on, a
 *    PATH folder that anyone but root could write is dropped, and a limit
 *    that would cut the flash copy (a file size limit below the saved
 *    file's size) or starve the programs (under 16 descriptors, a process
 *    limit already reached) is not carried.  A flash copy shorter than the
 *    saved file is a failed one (CROND_E_FLASH).
 *  - Nothing is allocated on the heap and nothing is retained between calls
 *    but a once-per-process flag of the rebuild.
 */
#ifndef CROND_SCHEDULE_H
#define CROND_SCHEDULE_H

#include <stdio.h>

#include "crond_device.h"

/* The version of this header and of the library built with it; the library's
 * soname changes with the major number only.  Macros only: no symbol. */
#define CROND_SCHEDULE_VERSION_MAJOR 1
#define CROND_SCHEDULE_VERSION_MINOR 0
#define CROND_SCHEDULE_VERSION_PATCH 0
#define CROND_SCHEDULE_VERSION \
    (CROND_SCHEDULE_VERSION_MAJOR * 10000 + CROND_SCHEDULE_VERSION_MINOR * 100 + CROND_SCHEDULE_VERSION_PATCH)

#if defined(CROND_SCHEDULE_BUILD)
#define CROND_API __attribute__((visibility("default")))
#else
#define CROND_API
#endif

#ifdef __cplusplus
#define CROND_NOEXCEPT noexcept
extern "C" {
#else
#define CROND_NOEXCEPT
#endif

/* Job types of LIB_CROND_ADD.  Every such job starts on the full hour. */
#define CROND_DAILY 0   /* every day at HOUR:00 */
#define CROND_WEEKLY 1  /* on WEEKDAY (0-7, 0 and 7 are Sunday) at HOUR:00 */
#define CROND_MONTHLY 2 /* on DAY (1-31) of each month at HOUR:00 */

/* Results of LIB_do_ctc() and of the job commands (LIB_CROND_ADD,
 * LIB_CROND_DEL, LIB_CROND_DELALL) beside 0, "every step did its job: the
 * change is in the tree, the crontab, the saved file and the flash copy".
 * A job command runs its steps in its own order whatever fails.  Its result
 * says first whether the change was made, then whether it is in the saved
 * file, then which later step failed:
 *   CROND_E_BUSY     the lock was not had in time: nothing was done
 *   CROND_E_LOCK     the lock file is one that another user could hold (see
 *                    above): nothing was done
 *   CROND_E_JOB      LIB_CROND_ADD: the job was refused ("ERROR: input
 *                    fail"): nothing was stored
 *   CROND_E_TREE     the configuration tree could not be read or changed
 *                    (an unreadable configuration file, a refused write):
 *                    the change was not made, or not wholly
 *   CROND_E_SAVE     no save of the command succeeded: the change is in the
 *                    tree of this process but not in the saved file, and
 *                    nothing was copied to flash
 * With any of the following the change is in the saved file:
 *   CROND_E_CRONTAB  the crontab was not rebuilt: the module list could not
 *                    be read, or the new table could not be written whole
 *                    (the crontab and the daemon are left as they were)
 *   CROND_E_RESTART  the crontab was written, "killall crond ; crond" failed
 *                    (LIB_do_ctc() itself returns that command's status)
 *   CROND_E_FLASH    the flash copy could not be started, was not made
 *                    because the command's last save failed, or came out
 *                    shorter than the saved file
 *   > 0              the flash copy's status, as system() gives it
 * A retry after any result never stores a job twice (LIB_CROND_ADD does not
 * add a job its module holds already).  The values lie below -4095, apart
 * from the negative errno values of a save. */
#define CROND_E_BUSY (-4096)
#define CROND_E_JOB (-4097)
#define CROND_E_TREE (-4098)
#define CROND_E_CRONTAB (-4099)
#define CROND_E_RESTART (-4100)
#define CROND_E_SAVE (-4101)
#define CROND_E_FLASH (-4102)
#define CROND_E_LOCK (-4103)

/* ---- Schedule store ---------------------------------------------------- */

/* Appends NAME to the end of the module list unless it is listed already
 * (exact, case-sensitive comparison).  Does not save the configuration file.
 * A refused name, or a failed count of the list, changes nothing. */
CROND_API void inc_module_count(const char *name) CROND_NOEXCEPT;

/* Removes MODULE's first list entry, if any, and its whole subtree (items and
 * count), listed or not, then saves the configuration file.  Returns the
 * save's status, or -1 for a refused name (nothing removed, nothing saved).
 * Does not rebuild the crontab. */
CROND_API int LIB_do_delete_xml(const char *module) CROND_NOEXCEPT;

/* Judges five crontab time fields for a new job: 1 to accept, 0 to reject.
 * Only each field's leading decimal number is judged (lists, ranges and steps
 * are not understood), and "*" alone is a wildcard:
 *   minute   never "*", 0-59
 *   hour     "*" or 0-23
 *   day      "*" or 1-31
 *   month    "*" or 1-12
 *   weekday  "*" or 0-7
 * Text without a leading number counts as 0.  A field that is null, empty,
 * longer than 7 bytes, or contains white space, a control character, "#" or
 * "=" is rejected: it could not be written into a crontab line faithfully
 * (cron takes a line that starts with "#" for a comment, and one with "=" for
 * a variable assignment).
 * No side effects. */
CROND_API int check_input(const char *minute, const char *hour, const char *day,
                          const char *month, const char *weekday) CROND_NOEXCEPT;

/* Adds one job as the next item of MODULE, listing the module if it is new,
 * and saves the configuration file.  Values are stored verbatim.  Refused
 * are: fields that check_input() rejects; a command that is empty, longer
 * than 255 bytes, contains a carriage return or line feed, or ends with a
 * backslash; a refused module name; any value the database refuses.  A
 * refusal prints "ERROR: input fail" on standard output, stores nothing and
 * returns -1.  Otherwise returns the save's status.  Does not rebuild. */
CROND_API int LIB_create_xml(const char *method, const char *minute, const char *hour,
                             const char *day, const char *month, const char *weekday,
                             const char *run, const char *module) CROND_NOEXCEPT;

/* ---- Preset schedules -------------------------------------------------- */

/* Writes the two "rtc" jobs as items 1 and 2 (32 2 * * * /usr/sbin/rtc -s and
 * 30 2 2 * * /usr/sbin/rtc -c), count "2", lists "rtc", saves.  Returns the
 * save's status. */
CROND_API int create_rtc_xml(void) CROND_NOEXCEPT;

/* Writes the "ddns" job as item 1 (*\/10 * * * * /usr/sbin/ddns-start&),
 * count "1", lists "ddns", saves.  Returns the save's status. */
CROND_API int LIB_create_ddns_xml(void) CROND_NOEXCEPT;

/* Appends one "smart" job with the eight values as given, unvalidated, after
 * the module's last item, records its index in the count node, lists "smart"
 * and saves.  Returns the save's status, or -1 when an argument is null or
 * the database refuses a value (nothing is written then). */
CROND_API int LIB_create_smart_xml(const char *method, const char *minute, const char *hour,
                                   const char *day, const char *month, const char *weekday,
                                   const char *run, const char *slot) CROND_NOEXCEPT;

/* ---- Crontab ----------------------------------------------------------- */

/* Writes MODULE's items, in index order, to STREAM as crontab lines
 * "minute hour day month weekday command\n".  An item that cannot be written
 * as one faithful line (a field missing, empty, over 7 bytes or holding white
 * space, a control character, "#" or "="; a command missing, empty, over 255
 * bytes, holding a line break or a "#" (busybox crond ends the command
 * there), or ending with a backslash) is left out, and so
 * is one whose fields are not crontab syntax:
 *     field   = element *( "," element )
 *     element = "*" [ "/" step ] | value [ "-" value [ "/" step ] ]
 *     value   = digits, or for month and weekday a three-letter English name
 * with minute 0-59, hour 0-23, day 1-31, month 1-12, weekday 0-7 (0 and 7
 * are Sunday), ranges upward and steps from 1 to the field's largest value
 * (and the rare pair of day fields that daemons combine differently, such
 * as "*" + "/2" with a weekday).  Fields are written so that busybox crond
 * and crontab(5) daemons read them alike: weekday 7 as 0, a day-of-month
 * step of "*" from day 1 ("1-31/N"), names in lists and ranges as numbers;
 * every other field as stored, byte for byte.  What is stored never changes.
 * Neither flushes nor closes STREAM.  Returns the number of lines written,
 * or -1 for a null stream or a refused name. */
CROND_API int do_module(FILE *stream, const char *module) CROND_NOEXCEPT;

/* Rebuilds "/var/spool/cron/crontabs/root": the static fragment
 * "/usr/local/modules/files/static_crond_list", then each listed module's
 * lines in list order ("quota_monitor" is never rendered), then the fixed
 * lines, CROND_FIXED_CRONTAB_LINES of crond_device.h.  Then
 * runs "killall crond ; crond" and returns its status as system() gives it.
 * The table is replaced, never rewritten in place: the whole new table is
 * written to a new file in the crontab's folder, named
 * CROND_CRONTAB_NEW_PREFIX and the caller's process id (a name cron daemons
 * skip), made with mode 0600 whatever the umask and owned by the caller; the
 * fragment is copied by the library itself and ended with a line end when
 * its last line has none; every write and the close are checked, the file
 * is synced, renamed over the table and the folder synced.  The daemon, and
 * a reader after a crash or a power cut, sees the old table or the whole
 * new one, never a part.  New files of rebuilds that died are removed by
 * the next rebuild that holds the lock.
 * CROND_E_CRONTAB when the table was not replaced, and the daemon is then
 * not restarted: the module list cannot be read (an unreadable
 * configuration never empties the table), or the new table cannot be
 * made, written or renamed, or the fragment exists and cannot be read (the
 * old table then stands as it was, and no new file is left); also when the
 * folder cannot be synced after the rename (the new table is then in place,
 * but may not survive a power cut).  CROND_E_BUSY, CROND_E_LOCK.
 * The first call in a process also re-lists module entries found past the
 * end of the list (up to position 49); it does not save that repair. */
CROND_API int LIB_do_ctc(void) CROND_NOEXCEPT;

/* ---- Job commands: tree, crontab, daemon, saved file, flash copy ------- */

/* Adds a job of TYPE (CROND_DAILY, CROND_WEEKLY, CROND_MONTHLY) at minute 0 of
 * HOUR; WEEKDAY is used by weekly jobs only, DAY by monthly jobs only.  A job
 * that the module, listed, holds already with the same method, fields and
 * command is not added again (a retry after a failed step).  Then rebuilds,
 * saves and copies the configuration to flash, even when the job was
 * refused (LIB_create_xml() then printed "ERROR: input fail").  Returns
 * 0 or the CROND_E_* result of the first step that failed (CROND_E_JOB for a
 * refused job).  A null or refused module or an unknown type returns -1 at
 * once: nothing is stored, rebuilt, saved or copied. */
CROND_API int LIB_CROND_ADD(int type, const char *module, const char *command, int weekday,
                            int day, int hour) CROND_NOEXCEPT;

/* Removes MODULE's items whose command contains PATTERN (plain, case-sensitive
 * substring within the command's first 255 bytes; an empty pattern removes
 * every item), saves, rebuilds and copies to flash.  Returns 0 or the
 * CROND_E_* result of the first step that failed; 0 at once when the module
 * list is empty; -1 at once, with no change, when MODULE is not listed,
 * MODULE is refused, or PATTERN is null or longer than 255 bytes. */
CROND_API int LIB_CROND_DEL(const char *module, const char *pattern) CROND_NOEXCEPT;

/* Removes MODULE entirely (LIB_do_delete_xml()), rebuilds, saves and copies
 * to flash.  Returns 0 or the CROND_E_* result of the first step that
 * failed, or -1 at once for a refused module name. */
CROND_API int LIB_CROND_DELALL(const char *module) CROND_NOEXCEPT;

/* ---- Process census ---------------------------------------------------- */

/* Counts running processes whose name, as the kernel reports it in
 * /proc/PID/status (at most 15 bytes, up to the first blank), equals NAME.
 * "dont_check" gives 1 without scanning; a null NAME gives 0.  When /proc
 * cannot be opened, prints "Can't open /proc" (no line end) and returns 0.
 * Safe from any thread: concurrent calls scan one after another.  A count
 * by name, whoever runs the processes: any user can start one of any name,
 * so a count is no proof that the device's own daemon runs. */
CROND_API int check_ps(const char *name) CROND_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CROND_SCHEDULE_H */
