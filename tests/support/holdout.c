/* SPDX-License-Identifier: MIT */
/* A user's long-lived process that wants to pass for the cron daemon:
 *   holdout [--name NAME] READY
 * It ignores SIGTERM, so that "killall crond" leaves it, takes NAME as the
 * kernel's name of the process (prctl PR_SET_NAME) when given, creates the
 * empty file READY once both are in place, and waits to be killed.  Its
 * environment, umask and limits are whatever it was started with; READY is
 * empty, so that a file size limit of 0 does not stop it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *name = NULL;
    if (argc == 4 && strcmp(argv[1], "--name") == 0) {
        name = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: holdout [--name NAME] READY\n");
        return 2;
    }
    signal(SIGTERM, SIG_IGN);
    if (name && prctl(PR_SET_NAME, name, 0, 0, 0) != 0) {
        perror("holdout: prctl");
        return 1;
    }
    const int fd = open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror("holdout: ready file");
        return 1;
    }
    close(fd);
    for (;;)
        pause();
}
