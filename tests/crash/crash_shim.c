/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include "crash_shim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

/* Puts a wrapper in front of each of a set of file calls and fork, so that a test can end the
   program just before a chosen one. A wrapper first goes through step, which counts the call and
   may raise SIGKILL, and then hands its arguments to the next definition of the same name. The
   three statics are the state shared between crash_arm, which sets them, and step, which reads
   them at each call. */
static int target;
static int count;
/* The process that called crash_arm, or 0 before that, when step returns without counting. */
static pid_t armed_in;

void crash_arm(int nth)
{
    target = nth;
    count = 0;
    armed_in = getpid();
}

int crash_count(void)
{
    return count;
}

/* Only the armed program's own calls count: a child between fork and exec
 * belongs to no step of the operation. */
static void step(void)
{
    /* A forked child inherits armed_in but has a pid of its own, so its calls neither add to the
       count nor kill it. */
    if (armed_in == 0 || getpid() != armed_in)
        return;
    /* Counting comes before comparing, so a target of 0 is never met: the first call already makes
       it 1. With a target of 3, two calls go through and the third dies before its real function
       runs. */
    if (++count == target)
        raise(SIGKILL);
}

/* RTLD_NEXT searches the objects loaded after this one. A plain call by name would come back to
   the wrapper and recurse without end. */
#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

static mode_t mode_of(int flags, va_list ap)
{
    return flags & (O_CREAT | O_TMPFILE) ? va_arg(ap, mode_t) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    step();
    return NEXT("open", int (*)(const char *, int, ...))(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    step();
    return NEXT("open64", int (*)(const char *, int, ...))(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    step();
    return NEXT("openat", int (*)(int, const char *, int, ...))(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    step();
    return NEXT("openat64", int (*)(int, const char *, int, ...))(dir, path, flags, mode);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    step();
    return NEXT("write", ssize_t (*)(int, const void *, size_t))(fd, buf, n);
}

size_t fwrite(const void *buf, size_t size, size_t n, FILE *f)
{
    step();
    return NEXT("fwrite", size_t (*)(const void *, size_t, size_t, FILE *))(buf, size, n, f);
}

int fputs(const char *s, FILE *f)
{
    step();
    return NEXT("fputs", int (*)(const char *, FILE *))(s, f);
}

int fputc(int c, FILE *f)
{
    step();
    return NEXT("fputc", int (*)(int, FILE *))(c, f);
}

int fflush(FILE *f)
{
    step();
    return NEXT("fflush", int (*)(FILE *))(f);
}

int fsync(int fd)
{
    step();
    return NEXT("fsync", int (*)(int))(fd);
}

int fdatasync(int fd)
{
    step();
    return NEXT("fdatasync", int (*)(int))(fd);
}

int close(int fd)
{
    step();
    return NEXT("close", int (*)(int))(fd);
}

int fclose(FILE *f)
{
    step();
    return NEXT("fclose", int (*)(FILE *))(f);
}

int rename(const char *from, const char *to)
{
    step();
    return NEXT("rename", int (*)(const char *, const char *))(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    step();
    return NEXT("renameat", int (*)(int, const char *, int, const char *))(from_dir, from, to_dir, to);
}

int link(const char *from, const char *to)
{
    step();
    return NEXT("link", int (*)(const char *, const char *))(from, to);
}

int unlink(const char *path)
{
    step();
    return NEXT("unlink", int (*)(const char *))(path);
}

int unlinkat(int dir, const char *path, int flags)
{
    step();
    return NEXT("unlinkat", int (*)(int, const char *, int))(dir, path, flags);
}

int mkostemp(char *tmpl, int flags)
{
    step();
    return NEXT("mkostemp", int (*)(char *, int))(tmpl, flags);
}

int fchmod(int fd, mode_t mode)
{
    step();
    return NEXT("fchmod", int (*)(int, mode_t))(fd, mode);
}

/* The step is taken in the parent before a child exists, so one fork counts once. */
pid_t fork(void)
{
    step();
    return NEXT("fork", pid_t (*)(void))();
}
