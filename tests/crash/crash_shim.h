/* SPDX-License-Identifier: MIT */
/* Kills the calling program at its Nth file operation or shell command.
 *
 * Linked ahead of libc into a test program, the shim counts the calls of
 * open, openat, write, fwrite, fputs, fputc, fflush, fsync, fdatasync,
 * close, fclose, rename, renameat, link, unlink, unlinkat, mkostemp,
 * fchmod and fork (every shell command starts with one) that the program
 * itself makes, its children's not, and raises SIGKILL at the Nth, before
 * the call is made.  Until armed it only counts. */
#ifndef CRASH_SHIM_H
#define CRASH_SHIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Counts from 0 again; the Nth call from now (N from 1) kills the
 * program, or none when N is 0. */
void crash_arm(int nth);

/* The calls counted since crash_arm. */
int crash_count(void);

#ifdef __cplusplus
}
#endif

#endif
