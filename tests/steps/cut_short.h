/* SPDX-License-Identifier: MIT */
/* Waits and pipe reads cut short by a signal, for a test program that
 * links cut_short.c, whose definitions stand in front of the C library's. */
#ifndef CUT_SHORT_H
#define CUT_SHORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* From now on (ON non-zero), the first of every two blocking waitpid calls
 * and of every two reads of a pipe fail with EINTR, counted from 0; 0
 * passes every call on again and keeps the counts. */
void cut_short_arm(int on);
/* The waits and the reads cut short since cut_short_arm. */
int cut_short_waits(void);
int cut_short_reads(void);

#ifdef __cplusplus
}
#endif

#endif
