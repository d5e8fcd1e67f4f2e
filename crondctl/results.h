// SPDX-License-Identifier: MIT
// What the library's results say, in the words crondctl prints.
#ifndef CRONDCTL_RESULTS_H
#define CRONDCTL_RESULTS_H

#include <string>

#include "verdict.h"

namespace crondctl {


// What a shell command's status, as system() gives it, says about WHAT.
std::string command_status(const char *what, int status);
// A save's status, or the wait for the lock.
std::string save_status(int status);
// The step of a job command or a rebuild that failed, from its result.
std::string failed_step(int r, const TimeFields &time, const std::string &command = "");
// Why a rebuild failed, from its result.
std::string rebuild_failure(int r);

// What a result of the library means to a changing command: its exit
// status (errors.h) and the step that failed, null for none.
struct Outcome {
    int status;
    const char *step;
};
// A result of LIB_CROND_ADD, LIB_CROND_DEL or LIB_CROND_DELALL.
Outcome job_outcome(int r);
// A save's status, as LIB_create_xml and the presets return it.
Outcome save_outcome(int r);
// A result of LIB_do_ctc.
Outcome rebuild_outcome(int r);
// The name of a result: "ok", "refused" (-1), the CROND_E_* constant, the
// errno of a failed save ("EROFS"), or a command's status ("exit 1").
std::string result_name(int r);

} // namespace crondctl

#endif
