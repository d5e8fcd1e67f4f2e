/* SPDX-License-Identifier: MIT */
/* Stands in front of the C library's waitpid and read in a test program:
 * once armed, every other wait for a child and every other read of a pipe
 * fails with EINTR, as a signal of the caller's without SA_RESTART makes
 * them fail, at the moment it is least likely to come by itself. */
#define _GNU_SOURCE
#include "cut_short.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static int armed;
static int waits, reads;
static int waits_cut, reads_cut;

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

void cut_short_arm(int on)
{
    armed = on;
    if (on)
        waits = reads = waits_cut = reads_cut = 0;
}

int cut_short_waits(void)
{
    return waits_cut;
}

int cut_short_reads(void)
{
    return reads_cut;
}

pid_t waitpid(pid_t pid, int *status, int options)
{
    if (armed && !(options & WNOHANG) && waits++ % 2 == 0) {
        waits_cut++;
        errno = EINTR;
        return -1;
    }
    return NEXT("waitpid", pid_t (*)(pid_t, int *, int))(pid, status, options);
}

ssize_t read(int fd, void *buf, size_t n)
{
    struct stat st;
    if (armed && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && reads++ % 2 == 0) {
        reads_cut++;
        errno = EINTR;
        return -1;
    }
    return NEXT("read", ssize_t (*)(int, void *, size_t))(fd, buf, n);
}
