// SPDX-License-Identifier: MIT
// What the library's results say, in the words crondctl prints.
#include "results.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <crond_schedule.h>

#include "errors.h"
#include "schedule.h"

namespace crondctl {

namespace {

// Phrased as a subject, so that the flash case of failed_step and command_status can each go on
// from it with their own verb.
const char FLASH_COPY[] = "copying the configuration to flash";
// Macros, not constants: the compiler joins them with the string literals beside them, as
// NOT_REBUILT "; the change is saved" needs.
#define CONFIG_FILE CROND_CONFIG_XML_PATH
#define CRONTAB_FILE CROND_CRONTAB_PATH
#define NOT_REBUILT                                                                                              \
    "the crontab " CRONTAB_FILE " was not rebuilt: the module list could not be read or the new table could "   \
    "not be written whole; the old table stands"

std::string busy()
{
    return "another program held the schedule lock " CROND_LOCK_PATH " for over " +
           std::to_string(CROND_LOCK_WAIT_SECONDS) + " seconds; nothing was changed";
}

// The library has one result for every lock file it will not use: which
// of its causes holds is told from what the file is now.
std::string foreign_lock()
{
    const std::string lock = "the schedule lock " CROND_LOCK_PATH;
    // Everything before the last slash, so "/etc/NAS_CFG" for a lock in that folder; whether a
    // missing lock can be made depends on write access there.
    const std::string folder = std::string(CROND_LOCK_PATH).substr(0, std::string(CROND_LOCK_PATH).rfind('/'));
    const std::string user = std::to_string(geteuid());
    std::string why;
    struct stat st;
    // lstat looks at the name itself; stat would follow a link, and the link test below could
    // never hold.
    if (lstat(CROND_LOCK_PATH, &st) != 0) {
        // The order matters, since access() sets errno anew: the first test reads lstat's errno,
        // the last one access()'s. A missing lock in a folder closed to user 1000 gives ENOENT,
        // then EACCES, and so the advice to run as root. If access() fails otherwise, say with
        // EROFS, the other arm prints that error.
        why = errno == ENOENT && access(folder.c_str(), W_OK) != 0 && errno == EACCES
                  ? lock + " cannot be made: user " + user + " may not write to " + folder + "; run as root"
                  : lock + " cannot be looked at: " + std::strerror(errno);
    } else if (S_ISLNK(st.st_mode)) {
        why = lock + " is a link, which another user could lead elsewhere";
    } else if (!S_ISREG(st.st_mode)) {
        why = lock + " is not a regular file";
    } else if (st.st_uid != geteuid()) {
        const std::string owner = st.st_uid == 0 ? "root's" : "user " + std::to_string(st.st_uid) + "'s";
        // Advice to run as root helps only a caller who isn't root; for root, the foreign owner is
        // itself the reason.
        why = geteuid() != 0 ? lock + " is " + owner + ", and this program runs as user " + user + ": run as root"
                             : lock + " is " + owner + ", who could hold it";
    } else if (const int fd = open(CROND_LOCK_PATH, O_RDWR | O_CLOEXEC | O_NOFOLLOW); fd < 0) {
        why = lock + " cannot be opened: " + std::strerror(errno);
    } else {
        // The descriptor only showed that the file opens. No lock is tried here: the filesystem is
        // named because link, file type, owner and opening have been ruled out.
        close(fd);
        why = lock + " is on a filesystem that keeps no locks";
    }
    return why + "; nothing was changed";
}

} // namespace

// What a shell command's status, as system() gives it, says.
std::string command_status(const char *what, int status)
{
    // Comes before the wait macros because -1 is system()'s own failure, not a wait status. Of
    // real statuses, 256 reads as exit status 1 and 9 as signal 9.
    if (status == -1)
        return std::string(what) + " could not be run";
    if (WIFEXITED(status))
        return std::string(what) + " exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string(what) + " was killed by signal " + std::to_string(WTERMSIG(status));
    return std::string(what) + " failed with status " + std::to_string(status);
}

std::string save_status(int status)
{
    // The library's own codes must be picked out first: whatever is left is taken as a negated
    // errno, so -30 prints the text of EROFS.
    if (status == CROND_E_BUSY)
        return busy();
    if (status == CROND_E_LOCK)
        return foreign_lock();
    return std::string("saving the configuration failed: ") + std::strerror(-status);
}

// The step of a job command or a rebuild that failed, from its result.
std::string failed_step(int r, const TimeFields &fields, const std::string &command)
{
    // Expects a failure: 0 would reach the default and read as a flash copy that exited with
    // status 0.
    switch (r) {
    case CROND_E_BUSY:
        return busy();
    case CROND_E_LOCK:
        return foreign_lock();
    case CROND_E_JOB:
        // The only case that uses the fields and the command, so other callers may pass them
        // empty.
        return job_refusal(fields, command);
    case CROND_E_TREE:
        return "the configuration " CONFIG_FILE " could not be read or changed";
    case CROND_E_CRONTAB:
        return NOT_REBUILT "; the change is saved";
    case CROND_E_RESTART:
        return "the crontab was written, but restarting the cron daemon failed; the change is saved";
    case CROND_E_SAVE:
        return "saving the configuration " CONFIG_FILE " failed; it was not copied to flash, and the change "
               "is not in the file";
    case CROND_E_FLASH:
        return "the change is saved, but " + std::string(FLASH_COPY) +
               " could not be started, came out shorter than the saved file, or was not made after a failed "
               "save";
    default:
        return r < 0 ? save_status(r) : command_status(FLASH_COPY, r);
    }
}

std::string rebuild_failure(int r)
{
    // A positive result is the restart command's status here, whereas failed_step would lay it to
    // the flash copy, so it can't be passed on.
    if (r > 0)
        return command_status("restarting the cron daemon", r);
    // The bare text is chosen because failed_step would add that the change is saved. The {}
    // stands for five empty time fields.
    return r == CROND_E_CRONTAB ? NOT_REBUILT : failed_step(r, {});
}

Outcome job_outcome(int r)
{
    // The exit status tells whether the change reached the configuration file: tree and save
    // failures come before that, crontab, restart and flash failures after it.
    switch (r) {
    case 0:
        return {EXIT_OK, nullptr};
    case -1:
        return {EXIT_FAILED, "arguments"};
    case CROND_E_BUSY:
    case CROND_E_LOCK:
        return {EXIT_LOCKED, "lock"};
    case CROND_E_JOB:
        return {EXIT_FAILED, "job"};
    case CROND_E_TREE:
        return {EXIT_NOT_SAVED, "tree"};
    case CROND_E_SAVE:
        return {EXIT_NOT_SAVED, "save"};
    case CROND_E_CRONTAB:
        return {EXIT_LATER_STEP, "crontab"};
    case CROND_E_RESTART:
        return {EXIT_LATER_STEP, "restart"};
    // Any other negative value is the errno of a failed save, so -30 gives EXIT_NOT_SAVED with
    // "save".
    default:
        // CROND_E_FLASH, or the flash copy's own status.
        return r > 0 || r == CROND_E_FLASH ? Outcome{EXIT_LATER_STEP, "flash"} : Outcome{EXIT_NOT_SAVED, "save"};
    }
}

Outcome save_outcome(int r)
{
    if (r == 0)
        return {EXIT_OK, nullptr};
    if (r == CROND_E_BUSY || r == CROND_E_LOCK)
        return {EXIT_LOCKED, "lock"};
    // Here -1 is a refused job, while job_outcome reports it as "arguments"; without this test it
    // would pass for a failed save.
    if (r == -1)
        return {EXIT_FAILED, "job"};
    return {EXIT_NOT_SAVED, "save"};
}

Outcome rebuild_outcome(int r)
{
    if (r == 0)
        return {EXIT_OK, nullptr};
    if (r == CROND_E_BUSY || r == CROND_E_LOCK)
        return {EXIT_LOCKED, "lock"};
    // The new table is in place; only the daemon did not restart.
    if (r > 0)
        return {EXIT_LATER_STEP, "restart"};
    // Every other negative result ends here, whichever step it came from.
    return {EXIT_NOT_SAVED, "crontab"};
}

std::string result_name(int r)
{
    switch (r) {
    case 0: return "ok";
    // Needs its own case, as -1 is also -EPERM and would otherwise be named "EPERM" below.
    case -1: return "refused";
    case CROND_E_BUSY: return "CROND_E_BUSY";
    case CROND_E_JOB: return "CROND_E_JOB";
    case CROND_E_TREE: return "CROND_E_TREE";
    case CROND_E_CRONTAB: return "CROND_E_CRONTAB";
    case CROND_E_RESTART: return "CROND_E_RESTART";
    case CROND_E_SAVE: return "CROND_E_SAVE";
    case CROND_E_FLASH: return "CROND_E_FLASH";
    case CROND_E_LOCK: return "CROND_E_LOCK";
    }
    if (r < 0) {
        const char *name = strerrorname_np(-r);
        // strerrorname_np gives null for a number it doesn't know, which is then printed as it is.
        return name ? name : "errno " + std::to_string(-r);
    }
    // Only positive values get this far, read as wait statuses: 256 becomes "exit 1", 9 becomes
    // "signal 9".
    if (WIFEXITED(r))
        return "exit " + std::to_string(WEXITSTATUS(r));
    if (WIFSIGNALED(r))
        return "signal " + std::to_string(WTERMSIG(r));
    return "status " + std::to_string(r);
}

} // namespace crondctl
