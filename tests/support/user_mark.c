/* SPDX-License-Identifier: MIT */
/* A user's library, for LD_PRELOAD: every process that loads it appends
 * "preload NAME uid=UID" to the file "ran" in the folder above the
 * library's own (the user's home, for HOME/lib/libuser_mark.so), so that a
 * root program that loaded it shows as a line with uid=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

__attribute__((constructor)) static void mark(void)
{
    Dl_info self;
    if (!dladdr((void *)mark, &self) || !self.dli_fname)
        return;
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", self.dli_fname);
    char path[4200];
    snprintf(path, sizeof path, "%s/ran", dirname(dirname(folder)));
    char name[17] = "";
    prctl(PR_GET_NAME, name, 0, 0, 0);
    char line[128];
    const int n = snprintf(line, sizeof line, "preload %s uid=%d\n", name, (int)getuid());
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)n) < 0) {
        /* a mark that cannot be written is no mark */
    }
    close(fd);
}
