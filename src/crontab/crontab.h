// SPDX-License-Identifier: MIT
// Internals of the crontab generation.
#ifndef CROND_CRONTAB_H
#define CROND_CRONTAB_H

#include <cstdio>

namespace crond {

// do_module: MODULE's items as crontab lines on STREAM, a stream and a
// module name the caller has judged; the number of lines written.
int write_module(FILE *stream, const char *module) noexcept;

// LIB_do_ctc: the whole table from the tree, then the daemon restart; the
// restart's status, or CROND_E_CRONTAB when no table was written.  LOCK_HELD:
// the caller holds the device-wide change lock (change_lock_held()), so no
// other rebuild runs and the new tables of dead ones can be removed.
int rebuild(bool lock_held) noexcept;

} // namespace crond

#endif
