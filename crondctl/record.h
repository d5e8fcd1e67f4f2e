// SPDX-License-Identifier: MIT
// The recorder: runs a job's command as busybox crond would, passes its
// output through, and keeps what became of the run in the job's record.
#ifndef CRONDCTL_RECORD_H
#define CRONDCTL_RECORD_H

#include <string>

#include "cli.h"

namespace crondctl {

// The command to store for a new job of MODULE that runs COMMAND: COMMAND
// itself, or with --record or --no-overlap in A, the line that runs it
// through the recorder.  A Failure when that line is no command the
// crontab writer writes whole.
std::string command_to_store(const Args &a, const std::string &module, const std::string &command);

// crondctl record [--no-overlap] --as MODULE -- COMMAND: exits with
// COMMAND's status (128 and the signal when one killed it); 0 for a run
// skipped because the previous one still runs.
int record(const Args &a);

} // namespace crondctl

#endif
