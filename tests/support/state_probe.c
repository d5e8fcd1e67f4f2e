/* SPDX-License-Identifier: MIT */
/* Stands in front of a device program and writes down the state it was
 * started in, then runs the program: /run/device-programs/state/NAME.PID
 * gets the working folder, umask, blocked and ignored signals, open
 * descriptors, limits and environment, one per line.  Linked as
 * /run/device-programs/bin/NAME, first on the device's PATH, it execs the
 * next NAME on PATH, or the program /run/device-programs/next-NAME names.
 * As "crond --daemon" it is the device's running
 * daemon: it writes its state to state/daemon and waits to be stopped.
 * Built for the host in every build: it must see its own process, not an
 * emulator's. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define CONTROL "/run/device-programs"

static void copy_lines(FILE *out, const char *path, const char *keep, const char *prefix)
{
    FILE *in = fopen(path, "re");
    char line[4096];
    while (in && fgets(line, sizeof line, in)) {
        if (!keep || strncmp(line, keep, strlen(keep)) == 0)
            fprintf(out, "%s%s", prefix, line);
    }
    if (in)
        fclose(in);
}

static void write_state(const char *file)
{
    /* Everything is read before the state file is opened, so that no
     * descriptor of the probe's own is seen. */
    char fds[4096] = "";
    DIR *d = opendir("/proc/self/fd");
    const int own = d ? dirfd(d) : -1;
    struct dirent *e;
    while (d && (e = readdir(d))) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == own)
            continue;
        char link[512], target[256] = "";
        snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0)
            target[n] = '\0';
        size_t used = strlen(fds);
        snprintf(fds + used, sizeof fds - used, "fd %s %s\n", e->d_name, target);
    }
    if (d)
        closedir(d);
    char cwd[512] = "";
    ssize_t n = readlink("/proc/self/cwd", cwd, sizeof cwd - 1);
    if (n > 0)
        cwd[n] = '\0';

    mkdir(CONTROL "/state", 0755);
    char path[512], tmp[520];
    snprintf(path, sizeof path, CONTROL "/state/%s", file);
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE *out = fopen(tmp, "we");
    if (!out)
        return;
    fprintf(out, "cwd %s\n", cwd);
    copy_lines(out, "/proc/self/status", "Umask:", "");
    copy_lines(out, "/proc/self/status", "SigBlk:", "");
    copy_lines(out, "/proc/self/status", "SigIgn:", "");
    fputs(fds, out);
    copy_lines(out, "/proc/self/limits", NULL, "limit ");
    FILE *env = fopen("/proc/self/environ", "re");
    char entry[8192];
    size_t k = 0;
    int c;
    while (env && (c = fgetc(env)) != EOF) {
        if (c == '\0' || k == sizeof entry - 1) {
            entry[k] = '\0';
            fprintf(out, "env %s\n", entry);
            k = 0;
        } else {
            entry[k++] = (char)c;
        }
    }
    if (env)
        fclose(env);
    fclose(out);
    rename(tmp, path);
}

int main(int argc, char **argv)
{
    char self[512];
    snprintf(self, sizeof self, "%s", argv[0]);
    const char *name = basename(self);
    if (argc == 2 && strcmp(argv[1], "--daemon") == 0) {
        write_state("daemon");
        for (;;)
            pause();
    }
    char file[256];
    snprintf(file, sizeof file, "%s.%ld", name, (long)getpid());
    write_state(file);

    /* /run/device-programs/next-NAME, when it exists, names the program
     * to run instead: the probe may stand in for one that PATH cannot
     * find apart from it (bound over /bin/sh, say). */
    char chosen[4096] = "", control[512];
    snprintf(control, sizeof control, CONTROL "/next-%s", name);
    FILE *next_file = fopen(control, "re");
    if (next_file) {
        if (fgets(chosen, sizeof chosen, next_file))
            chosen[strcspn(chosen, "\n")] = '\0';
        fclose(next_file);
        execv(chosen, argv);
        fprintf(stderr, "state_probe: cannot run %s\n", chosen);
        return 127;
    }
    const char *path = getenv("PATH");
    char dirs[4096];
    snprintf(dirs, sizeof dirs, "%s", path ? path : "");
    for (char *save, *dir = strtok_r(dirs, ":", &save); dir; dir = strtok_r(NULL, ":", &save)) {
        if (strcmp(dir, CONTROL "/bin") == 0)
            continue;
        char next[4096];
        snprintf(next, sizeof next, "%s/%s", dir, name);
        if (access(next, X_OK) == 0) {
            execv(next, argv);
            break;
        }
    }
    fprintf(stderr, "state_probe: no %s after %s/bin on PATH\n", name, CONTROL);
    return 127;
}
