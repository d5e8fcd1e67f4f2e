# SPDX-License-Identifier: MIT
# Sourced by the scripts that run on the emulated NAS: they set the guest's
# clock shortly before the minute they wait for, so that no wait is longer
# than some seconds.  busybox crond sleeps to the next minute as it starts
# and runs the jobs of each minute it wakes in; a daemon started after a
# minute began never runs that minute's jobs.  On a loaded host a command of
# the guest can take many seconds, so the clock is set back and the daemon
# started again when the restart came too late, and a job is waited for up
# to a deadline, not checked once at a fixed second.

# now: the guest's time as "YYYY-MM-DD HH:MM:SS", which orders as text.
now() { date -u '+%F %T'; }

# restart_before SET MINUTE COMMAND...: sets the clock to SET and runs
# COMMAND, which restarts crond; if the clock has reached MINUTE
# ("YYYY-MM-DD HH:MM:00") by then, sets it back to SET and restarts crond
# again (a rebuild), at most twice more.
restart_before() {
  _set=$1 _minute=$2
  shift 2
  date -u -s "$_set" >/dev/null
  "$@" >/dev/null || fail "$* failed"
  _tries=1
  while [ ! "$(now)" \< "$_minute" ]; do
    [ "$_tries" -lt 3 ] || fail "crond was not restarted before $_minute in $_tries tries"
    say "the restart ended after $_minute began: once more"
    date -u -s "$_set" >/dev/null
    crondctl rebuild || fail "crondctl rebuild failed"
    _tries=$((_tries + 1))
  done
}

# wait_for FILE DEADLINE: until FILE holds something, or the clock reaches
# DEADLINE ("YYYY-MM-DD HH:MM:SS"); fails then.
wait_for() {
  until [ -s "$1" ]; do
    [ "$(now)" \< "$2" ] || return 1
    sleep 1
  done
}
