#define _GNU_SOURCE
#include "fault_shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { MKOSTEMP, FCHMOD, FCHOWN, WRITE, FSYNC, CLOSE, LINK, RENAME, OPEN, OPS };
static const char *const NAMES[OPS] = {"mkostemp", "fchmod", "fchown", "write", "fsync",
                                       "close",    "link",   "rename", "open"};

static int armed = -1;
static int target;
static int error;
static int counts[OPS];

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
    armed = op_of(op);
    target = nth;
    error = err;
}

void fault_disarm(void)
{
    armed = -1;
}

int fault_count(const char *op)
{
    const int i = op_of(op);
    return i < 0 ? -1 : counts[i];
}

void fault_count_reset(void)
{
    memset(counts, 0, sizeof counts);
}

/* True when this call must fail (errno set); kills the process for a crash. */
static int hit(int op)
{
    counts[op]++;
    if (op != armed || counts[op] != target)
        return 0;
    if (error == 0)
        raise(SIGKILL);
    errno = error;
    return 1;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

int mkostemp(char *tmpl, int flags)
{
    if (hit(MKOSTEMP))
        return -1;
    return NEXT("mkostemp", int (*)(char *, int))(tmpl, flags);
}

int fchmod(int fd, mode_t mode)
{
    if (hit(FCHMOD))
        return -1;
    return NEXT("fchmod", int (*)(int, mode_t))(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid)
{
    if (hit(FCHOWN))
        return -1;
    return NEXT("fchown", int (*)(int, uid_t, gid_t))(fd, uid, gid);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    if (hit(WRITE))
        return -1;
    return NEXT("write", ssize_t (*)(int, const void *, size_t))(fd, buf, n);
}

int fsync(int fd)
{
    if (hit(FSYNC))
        return -1;
    return NEXT("fsync", int (*)(int))(fd);
}

int close(int fd)
{
    if (hit(CLOSE)) {
        NEXT("close", int (*)(int))(fd);
        return -1;
    }
    return NEXT("close", int (*)(int))(fd);
}

int link(const char *from, const char *to)
{
    if (hit(LINK))
        return -1;
    return NEXT("link", int (*)(const char *, const char *))(from, to);
}

int rename(const char *from, const char *to)
{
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
    if (hit(OPEN))
        return -1;
    return NEXT("open", int (*)(const char *, int, ...))(path, flags, mode);
}
