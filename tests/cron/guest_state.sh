# SPDX-License-Identifier: MIT
# Sourced by the scripts that run on the emulated NAS and compare the state
# a started program keeps for life.

# state PID: its folder, umask, blocked and ignored signals, descriptors,
# limits and environment, one fact a line.  The shell counts itself in
# SHLVL; a socket is compared by kind.
state() {
  echo "cwd $(readlink /proc/$1/cwd)"
  grep -E '^(Umask|SigBlk|SigIgn):' /proc/$1/status
  for fd in /proc/$1/fd/*; do echo "fd ${fd##*/} $(readlink "$fd" | sed 's/^socket:.*/socket/')"; done
  sed 's/^/limit /' /proc/$1/limits
  tr '\0' '\n' </proc/$1/environ | grep -v '^SHLVL=' | sort | sed 's/^/env /'
}
