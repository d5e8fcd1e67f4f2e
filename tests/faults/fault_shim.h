/* SPDX-License-Identifier: MIT */
/* Fails or crashes the Nth call of one file operation of this process.
 *
 * Linked ahead of libc into a test program, the shim stands between the
 * database client and the file operations of a save: mkostemp, fchmod,
 * fchown, write, fsync, close, link, rename, open.  Until armed it only
 * passes calls on. */
#ifndef FAULT_SHIM_H
#define FAULT_SHIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* The Nth call (from 1) of OP after this one fails with ERR, or, when ERR
 * is 0, the process is killed by SIGKILL at that call, before it is made. */
void fault_arm(const char *op, int nth, int err);

/* At the Nth call (from 1) of OP after this one, makes the file READY and
 * waits until the file GO exists before the call is made: a save caught in
 * the middle, for another process to act meanwhile. */
void fault_pause(const char *op, int nth, const char *ready, const char *go);

/* Passes every call on again. */
void fault_disarm(void);

/* How many calls of OP were made since fault_arm or fault_count_reset. */
int fault_count(const char *op);
void fault_count_reset(void);

/* The calls since fault_arm or fault_count_reset, in order, one a line:
 * "OP FILE" or, for link and rename, "OP FROM TO", where a file is named
 * for what it is to a save of the configuration: "file" (config.xml),
 * "temporary" (the file a save writes), "backup" (the old file's second
 * name), "folder" (its folder), or "other". */
const char *fault_journal(void);

#ifdef __cplusplus
}
#endif

#endif
