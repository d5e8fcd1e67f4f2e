// SPDX-License-Identifier: MIT
// crondctl's exit statuses and the errors that set them, for every layer
// that reports one; the command line (cli.h) turns them into its output.
#ifndef CRONDCTL_ERRORS_H
#define CRONDCTL_ERRORS_H

#include <stdexcept>
#include <string>

namespace crondctl {

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1; // refused or failed; a changing command: refused, nothing changed
inline constexpr int EXIT_USAGE = 2;
// The other outcomes of a changing command, each its own status, so that a
// script tells them apart without reading the message.
inline constexpr int EXIT_LOCKED = 3;     // the lock was not had, or is unsafe: nothing changed
inline constexpr int EXIT_NOT_SAVED = 4;  // the change was not made or not saved (rebuild: no new crontab)
inline constexpr int EXIT_LATER_STEP = 5; // saved, but a later step failed (rebuild: the daemon's restart)
// run's own failure, as env(1) and timeout(1) give theirs, so that it is
// told apart from the job's statuses; 126 and 127 are the shell's.
inline constexpr int EXIT_RUN_FAILED = 125;

// A mistake in the command line: reported with a hint at --help, status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An operation that was refused or failed: one line on standard error, and
// its exit status; STEP names, for a changing command's --json, the step
// that failed.
struct Failure : std::runtime_error {
    explicit Failure(const std::string &what, int status = EXIT_FAILED, const char *step = "arguments")
        : std::runtime_error(what), status(status), step(step)
    {
    }
    int status;
    const char *step;
};

// The configuration database could not be read.
struct ReadFailure : Failure {
    explicit ReadFailure(const std::string &what) : Failure(what, EXIT_FAILED, "tree") {}
};

} // namespace crondctl

#endif
