// SPDX-License-Identifier: MIT
// The device programs the library runs: a fixed command line through the
// system shell, as system() would run it.
#ifndef CROND_SHELL_H
#define CROND_SHELL_H

namespace crond {

// Runs COMMAND with "/bin/sh -c" and returns its wait status as system()
// gives it (127 as the exit status when the shell cannot be run), or -1
// when no child could be started.  The status is found whatever the
// calling program does with SIGCHLD, and nothing process-wide is changed.
int run_shell(const char *command) noexcept;

} // namespace crond

#endif
