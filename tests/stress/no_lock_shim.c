/* SPDX-License-Identifier: MIT */
/* Preloaded by the stress test to take the lock away: every flock succeeds
 * at once and excludes nobody. */
#include <sys/file.h>

int flock(int fd, int operation)
{
    (void)fd;
    (void)operation;
    return 0;
}
