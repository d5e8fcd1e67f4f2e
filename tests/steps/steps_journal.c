/* SPDX-License-Identifier: MIT */
/* Stands between the library and the C library in a test program (its
 * definitions come first): notes the file operations on root's crontab,
 * its new table and their folder in order, and plays the results of the
 * configuration's saves from a script. */
#define _GNU_SOURCE
#include "steps_journal.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* The wrappers here note a call when it concerns a watched path, then hand it to the next
   definition that dlsym finds. What a descriptor stands for is read from its link in /proc, so no
   table of open files is kept. The journal is one text buffer, filled between steps_journal_start
   and steps_journal_stop. The saves follow their own script and counter, whether or not the
   journal is on. */
#define CRONTAB_DIR "/var/spool/cron/crontabs"
#define NEW_PREFIX ".root.new-"

static int journaling;
static char journal[16384];
static size_t journal_len;
static char script[64];
static int saves;

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

void steps_journal_start(void)
{
    journal_len = 0;
    journal[0] = '\0';
    journaling = 1;
}

const char *steps_journal_stop(void)
{
    journaling = 0;
    return journal;
}

void steps_saves_play(const char *results)
{
    snprintf(script, sizeof script, "%s", results);
    saves = 0;
}

int steps_saves_made(void)
{
    return saves;
}

static const char *kind_of_name(const char *name)
{
    if (strncmp(name, NEW_PREFIX, sizeof NEW_PREFIX - 1) == 0)
        return "new-table";
    return strcmp(name, "root") == 0 ? "table" : NULL;
}

static const char *kind_of_fd(int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return NULL;
    target[n] = '\0';
    if (strcmp(target, CRONTAB_DIR) == 0)
        return "folder";
    /* sizeof counts the closing NUL, which here makes room for the slash: 25 for a folder path of
       24 characters. So /var/spool/cron/crontabs/root leaves "root" at target + 25, and that is
       "table". */
    if (strncmp(target, CRONTAB_DIR "/", sizeof CRONTAB_DIR) != 0)
        return NULL;
    return kind_of_name(target + sizeof CRONTAB_DIR);
}

static void note(const char *op, const char *what, const char *to)
{
    if (!journaling || !what)
        return;
    const int n = snprintf(journal + journal_len, sizeof journal - journal_len, "%s %s%s%s\n", op, what,
                           to ? " " : "", to ? to : "");
    /* Moves on only when the line and its NUL fit, so journal_len stays below the buffer's size
       and the size left for snprintf cannot wrap. */
    if (n > 0 && journal_len + (size_t)n < sizeof journal)
        journal_len += (size_t)n;
}

static void note_stream(const char *op, FILE *f)
{
    /* A null stream, as in fflush(NULL), has no descriptor to look up and goes on unnoted. */
    if (journaling && f)
        note(op, kind_of_fd(fileno(f)), NULL);
}

int openat(int dir, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    const int fd = NEXT("openat", int (*)(int, const char *, int, ...))(dir, path, flags, mode);
    /* Looked up after the call, because the link exists only once the descriptor does; a failed
       open leaves no line. */
    if (journaling && fd >= 0 && (flags & O_CREAT))
        note("create", kind_of_fd(fd), NULL);
    return fd;
}

size_t fwrite(const void *buf, size_t size, size_t n, FILE *f)
{
    note_stream("write", f);
    return NEXT("fwrite", size_t (*)(const void *, size_t, size_t, FILE *))(buf, size, n, f);
}

int fputs(const char *s, FILE *f)
{
    note_stream("write", f);
    return NEXT("fputs", int (*)(const char *, FILE *))(s, f);
}

int fputc(int c, FILE *f)
{
    note_stream("write", f);
    return NEXT("fputc", int (*)(int, FILE *))(c, f);
}

int fflush(FILE *f)
{
    note_stream("flush", f);
    return NEXT("fflush", int (*)(FILE *))(f);
}

int fclose(FILE *f)
{
    /* Must come before the real close, while the descriptor still has its link. */
    note_stream("close", f);
    return NEXT("fclose", int (*)(FILE *))(f);
}

int fsync(int fd)
{
    if (journaling)
        note("fsync", kind_of_fd(fd), NULL);
    return NEXT("fsync", int (*)(int))(fd);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    /* The names are relative, so both folders are checked first. The line is noted before the
       call, so a failed rename is in the journal too. */
    if (journaling && kind_of_fd(from_dir) && kind_of_fd(to_dir))
        note("rename", kind_of_name(from), kind_of_name(to));
    return NEXT("renameat", int (*)(int, const char *, int, const char *))(from_dir, from, to_dir, to);
}

int xml_write_file(const char *path)
{
    /* Refused saves count as well. With the script "+-", save 0 is passed on and save 1 returns
       -EIO without reaching the real function. */
    const int k = saves++;
    if (k < (int)sizeof script && script[k] == '-')
        return -EIO;
    return NEXT("xml_write_file", int (*)(const char *))(path);
}
