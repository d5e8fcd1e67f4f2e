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
// "the hour '24' is rejected: ...", or the reason alone when no single
// field is to blame.
std::string rejection_text(const Rejection &r, const TimeFields &time);
// Why a job with these time fields was refused.
std::string job_refusal(const TimeFields &time, const std::string &command);
// The step of a job command or a rebuild that failed, from its result.
std::string failed_step(int r, const TimeFields &time, const std::string &command = "");
// A job command's result as an exit: 0, or Failure naming the step.
int job_result(int r, const TimeFields &time = {}, const std::string &command = "");

} // namespace crondctl

#endif
