/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include "fault_shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Stands in for ten libc file calls by defining functions of the same names. Each wrapper sorts
   its path or descriptor into a kind, notes the call in a text journal, then asks hit() whether to
   fail, and otherwise forwards to the next definition found by dlsym. Arming sets one operation,
   call number and error, which hit() compares with the per-operation counts. This state is static
   and has no locking, and a single fault can be armed at a time. */
enum { MKOSTEMP, FCHMOD, FCHOWN, WRITE, FSYNC, CLOSE, LINK, RENAME, OPEN, UNLINK, OPS };
/* The order must match the enum, since an index found here is used as the operation's number. */
static const char *const NAMES[OPS] = {"mkostemp", "fchmod", "fchown", "write", "fsync",
                                       "close",    "link",   "rename", "open",  "unlink"};

static int armed = -1;
static int target;
static int error;
static char pause_ready[4096], pause_go[4096];
static int counts[OPS];
static char journal[16384];
static size_t journal_len;

static int op_of(const char *name)
{
    for (int i = 0; i < OPS; i++)
        if (strcmp(NAMES[i], name) == 0)
            return i;
    return -1;
}

void fault_arm(const char *op, int nth, int err)
{
    fault_count_reset();
    /* An unknown name such as "none" gives -1, which matches no operation, so nothing fails. */
    armed = op_of(op);
    target = nth;
    error = err;
}

void fault_pause(const char *op, int nth, const char *ready, const char *go)
{
    fault_arm(op, nth, 0);
    snprintf(pause_ready, sizeof pause_ready, "%s", ready);
    snprintf(pause_go, sizeof pause_go, "%s", go);
}

void fault_disarm(void)
{
    armed = -1;
    /* An empty path is what tells hit() to fail or kill rather than wait. */
    pause_ready[0] = '\0';
}

int fault_count(const char *op)
{
    const int i = op_of(op);
    return i < 0 ? -1 : counts[i];
}

void fault_count_reset(void)
{
    memset(counts, 0, sizeof counts);
    journal_len = 0;
    journal[0] = '\0';
}

const char *fault_journal(void)
{
    return journal;
}

static const char *kind_of_path(const char *path)
{
    static const char folder[] = "/etc/NAS_CFG", file[] = "/etc/NAS_CFG/config.xml";
    if (strcmp(path, file) == 0)
        return "file";
    if (strcmp(path, folder) == 0)
        return "folder";
    /* The prefix is compared without its terminator: "config.xml.tmp-dead00.old" in the folder is
       a backup, "config.xml.tmp-second" a temporary. */
    if (strncmp(path, file, sizeof file - 1) == 0 && strncmp(path + sizeof file - 1, ".tmp-", 5) == 0) {
        const size_t n = strlen(path);
        return n > 4 && strcmp(path + n - 4, ".old") == 0 ? "backup" : "temporary";
    }
    return "other";
}

/* Asks the kernel for the descriptor's present name, so it must run while the descriptor is still
   open. */
static const char *kind_of_fd(int fd)
{
    char link_path[64], target[4096];
    snprintf(link_path, sizeof link_path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link_path, target, sizeof target - 1);
    if (n < 0)
        return "other";
    /* readlink adds no terminator; the size passed above keeps a byte free for it. */
    target[n] = '\0';
    return kind_of_path(target);
}

static void note(int op, const char *what, const char *to)
{
    const int n = snprintf(journal + journal_len, sizeof journal - journal_len, "%s %s%s%s\n", NAMES[op], what,
                           to ? " " : "", to ? to : "");
    /* The length grows only when the whole line and its terminator fit, so the size left never
       wraps below zero. */
    if (n > 0 && journal_len + (size_t)n < sizeof journal)
        journal_len += (size_t)n;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

/* True when this call must fail (errno set); kills the process for a crash,
 * or waits for the go-ahead. */
static int hit(int op)
{
    counts[op]++;
    /* Equality makes the fault strike once: with a target of 2, calls 1 and 3 pass. */
    if (op != armed || counts[op] != target)
        return 0;
    if (pause_ready[0]) {
        /* Going past the wrappers keeps the marker file out of the counts and the journal. */
        const int fd = NEXT("open", int (*)(const char *, int, ...))(pause_ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            NEXT("close", int (*)(int))(fd);
        while (access(pause_go, F_OK) != 0)
            usleep(1000);
        return 0;
    }
    if (error == 0)
        raise(SIGKILL);
    errno = error;
    return 1;
}

int mkostemp(char *tmpl, int flags)
{
    note(MKOSTEMP, kind_of_path(tmpl), NULL);
    if (hit(MKOSTEMP))
        return -1;
    return NEXT("mkostemp", int (*)(char *, int))(tmpl, flags);
}

int fchmod(int fd, mode_t mode)
{
    note(FCHMOD, kind_of_fd(fd), NULL);
    if (hit(FCHMOD))
        return -1;
    return NEXT("fchmod", int (*)(int, mode_t))(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid)
{
    note(FCHOWN, kind_of_fd(fd), NULL);
    if (hit(FCHOWN))
        return -1;
    return NEXT("fchown", int (*)(int, uid_t, gid_t))(fd, uid, gid);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    note(WRITE, kind_of_fd(fd), NULL);
    if (hit(WRITE))
        return -1;
    return NEXT("write", ssize_t (*)(int, const void *, size_t))(fd, buf, n);
}

int fsync(int fd)
{
    note(FSYNC, kind_of_fd(fd), NULL);
    if (hit(FSYNC))
        return -1;
    return NEXT("fsync", int (*)(int))(fd);
}

int close(int fd)
{
    note(CLOSE, kind_of_fd(fd), NULL);
    if (hit(CLOSE)) {
        /* The descriptor is really closed even when failure is reported, so an injected error
           leaks none. */
        NEXT("close", int (*)(int))(fd);
        return -1;
    }
    return NEXT("close", int (*)(int))(fd);
}

int link(const char *from, const char *to)
{
    note(LINK, kind_of_path(from), kind_of_path(to));
    if (hit(LINK))
        return -1;
    return NEXT("link", int (*)(const char *, const char *))(from, to);
}

int rename(const char *from, const char *to)
{
    /* Both names are sorted before the call, and an attempt that then fails is in the journal too. */
    note(RENAME, kind_of_path(from), kind_of_path(to));
    if (hit(RENAME))
        return -1;
    return NEXT("rename", int (*)(const char *, const char *))(from, to);
}

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    note(OPEN, kind_of_path(path), NULL);
    if (hit(OPEN))
        return -1;
    return NEXT("open", int (*)(const char *, int, ...))(path, flags, mode);
}

int unlink(const char *path)
{
    note(UNLINK, kind_of_path(path), NULL);
    if (hit(UNLINK))
        return -1;
    return NEXT("unlink", int (*)(const char *))(path);
}
