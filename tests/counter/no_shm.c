/* SPDX-License-Identifier: MIT */
/* A program without System V shared memory, as under a filter that refuses
 * it: linked into a program, these come before the C library's. */
#include <errno.h>
#include <sys/shm.h>

int shmget(key_t key, size_t size, int flags)
{
    (void)key, (void)size, (void)flags;
    errno = ENOSYS;
    return -1;
}

int shmctl(int id, int cmd, struct shmid_ds *buf)
{
    (void)id, (void)cmd, (void)buf;
    errno = ENOSYS;
    return -1;
}

void *shmat(int id, const void *address, int flags)
{
    (void)id, (void)address, (void)flags;
    errno = ENOSYS;
    return (void *)-1;
}
