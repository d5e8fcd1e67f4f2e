// SPDX-License-Identifier: MIT
// The device programs the library runs: a fixed command line through the
// system shell, as system() would run it, started in the device's state.
#ifndef CROND_SHELL_H
#define CROND_SHELL_H

namespace crond {

// What the started shell gets, whoever calls:
//   - the device's environment, umask and limits (device_state.h);
//   - the working folder "/";
//   - every signal at its default and none blocked;
//   - /dev/null on descriptors 0, 1 and 2 and nothing else open, unless
//     a flag below keeps some of the caller's.
enum StartFlags : unsigned {
    START_DEFAULT = 0,
    // Descriptors 1 and 2 stay the caller's: a tool that runs a job for a
    // person shows its output.
    START_OUTPUT_KEPT = 1u << 0,
};

// Runs COMMAND with "/bin/sh -c" and returns its wait status as system()
// gives it (127 as the exit status when the shell cannot be run), or -1
// when no child could be started.  The status is found whatever the
// calling program does with SIGCHLD, and nothing process-wide is changed.
// The calling thread is suspended only until the processes are made; it
// then waits for the shell in an ordinary wait, in which its signal
// handlers run.  Not async-signal-safe.
int run_shell(const char *command, unsigned flags = START_DEFAULT) noexcept;

} // namespace crond

#endif
