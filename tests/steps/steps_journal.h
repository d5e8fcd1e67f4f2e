/* SPDX-License-Identifier: MIT */
/* The file operations of a rebuild in order, and the saves of a job
 * command failing as a script says: for a test program that links
 * steps_journal.c, whose definitions stand in front of the C library's and
 * the database client's. */
#ifndef STEPS_JOURNAL_H
#define STEPS_JOURNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* From now on, notes each creation, write, flush, fsync, close and rename
 * of root's crontab ("table"), a new table ("new-table") and their folder
 * ("folder"), one a line: "fsync new-table", "rename new-table table". */
void steps_journal_start(void);
/* Stops noting; the lines noted since the start. */
const char *steps_journal_stop(void);

/* The next saves of the configuration, one character each: '+' saves, '-'
 * fails with -EIO and writes nothing; saves past the script save. */
void steps_saves_play(const char *results);
/* The saves asked for since steps_saves_play. */
int steps_saves_made(void);

#ifdef __cplusplus
}
#endif

#endif
